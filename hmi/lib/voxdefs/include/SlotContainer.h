#ifndef SPEECH_SLOT_CONTAINER_H
#define SPEECH_SLOT_CONTAINER_H
// Speech::SlotContainer: slots by id, walked in ascending id order.
//
// Dialog slots with ids up to 110 are not kept in the container that is
// asked but in the global container of the dialog state service
// ("Speech::IDialogStateService"), so that every intent and dialog sees the
// same settled values; all other slots live in the container itself:
//
//   a.setSlotValue(Speech::SLOT_Nav_CityName, city);          // global
//   b.getStringValueFromSlotByIndex(Speech::SLOT_Nav_CityName, 1) == city
//
// The walking operations (clearAllSlots, removeAllSlots, equalizeSlots,
// getRowCountOfLargestSlot, getAllSlotsAsString, getSlotContainerAsJson and
// the source side of copyFromSlotContainer) see only the container's own
// slots. Without the dialog state service, the operations on global slots
// report the missing service and work on nothing (getSlot hands out an
// empty fallback slot).
//
// No locking: callers that share a container (the global one included)
// between threads serialise their calls.
#include "ESlot.h"
#include "Slot.h"
#include "THmiString.h"

#include <json/value.h>

#include <map>
#include <vector>

namespace Speech {

class SlotContainer {
public:
    SlotContainer();
    SlotContainer(const SlotContainer& other);
    SlotContainer& operator=(const SlotContainer& other);
    ~SlotContainer();

    // The container that holds the slot: this one for ids above 110, the
    // global container otherwise (null when the dialog state service is not
    // available).
    SlotContainer* getSpeechSlotMapAccordingToSlot(ESlot id);

    bool hasSlotDefined(ESlot id);
    // False only when there is no container to hold the slot.
    bool createSlotIfNotExisting(ESlot id);
    // The slot, created if missing; the emptied fallback slot when there is
    // no container to hold it.
    Slot& getSlot(ESlot id);
    bool clearSlot(ESlot id);
    bool setSlotValue(ESlot id, THmiString<unsigned short> value);
    bool setSlotValue(ESlot id, int value);
    bool setSlotValueByIndex(ESlot id, THmiString<unsigned short> value, int position);
    bool setSlotValueByIndex(ESlot id, int value, int position);
    // These lookups do not create the slot.
    THmiString<unsigned short> getStringValueFromSlotByIndex(ESlot id, unsigned int position);
    int getIntValueFromSlotByIndex(ESlot id, unsigned int position);
    unsigned short getNumberOfItemsInSlot(ESlot id);
    // The first position whose value names a coded command (command list
    // service); 0 when none does or the service is not available.
    unsigned int getIndexFromFirstCodedCommandInSlot(ESlot id);
    // Copies the value at 'position' of 'from' (all values for position 0)
    // into 'to', which is emptied first.
    bool setSlotValueFromRecogSlot(ESlot from, ESlot to, unsigned int position);
    // Copies this container's slot into the same slot of a dialog state's
    // container. False when the service or the state's container is missing.
    bool copySlotValuesToState(unsigned int stateId, ESlot id);
    // Copies every slot of the other container's own map into this container
    // (dialog slots up to 110 land in the global container).
    void copyFromSlotContainer(SlotContainer& other);

    bool clearAllSlots();
    bool removeAllSlots();
    unsigned int getRowCountOfLargestSlot() const;
    // Pads every non-empty slot with empty values to the largest size.
    bool equalizeSlots();
    // One " -> name: value" text per row and non-empty slot, row by row.
    std::vector<THmiString<unsigned short> > getAllSlotsAsString();
    // Row by row, the values of the slots that have the largest size, as
    // objects {"slot": name, "value": text}; null for a row without values
    // and for an empty container.
    Json::Value getSlotContainerAsJson() const;
    // Every slot of the own map that has 'size' values keeps only the values
    // at the given positions (from 1), in that order.
    void keepRows(unsigned int size, const std::vector<unsigned int>& positions);

private:
    // The holding container's slot, or null (nothing created).
    Slot* findSlot(ESlot id);
    Slot& fallback();

    std::map<ESlot, Slot> m_slots;
    Slot m_fallback;
};

} // namespace Speech

#endif
