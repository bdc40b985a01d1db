#ifndef SPEECH_ESLOT_H
#define SPEECH_ESLOT_H
// Speech::ESlot: the slot catalogue. Dialog slots (SLOT_..., ids 0 to 111)
// hold what a dialog has settled; recogniser slots (RECOG_SLOT_..., from
// 8193) hold raw recognition results. The names and ids are listed once, in
// ESlotCatalogue.inc.
//
//   std::cout << Speech::SLOT_Nav_CityName;          // "SLOT_Nav_CityName"
//   std::cout << static_cast<Speech::ESlot>(8205);   // nothing: not a slot
#include <ostream>

namespace Speech {

enum ESlot : unsigned int {
#define VOX_SLOT(name, id) name = id,
#include "ESlotCatalogue.inc"
#undef VOX_SLOT
};

// Dialog slots up to this id live in the global container of the dialog
// state service; every other slot in the container that is asked.
const unsigned int SLOT_LAST_GLOBAL_ID = 110;

// The slot's name, or null for an id that is not in the catalogue.
const char* getSlotName(ESlot id);

// Writes the slot's name; an id that is not in the catalogue writes nothing.
std::ostream& operator<<(std::ostream& os, ESlot id);

} // namespace Speech

#endif
