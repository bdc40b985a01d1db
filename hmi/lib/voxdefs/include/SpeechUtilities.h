#ifndef SPEECH_SPEECH_UTILITIES_H
#define SPEECH_SPEECH_UTILITIES_H
// Speech::Types::Utilities: shaping prompt texts (text-to-speech tags,
// spoken numbers, spelled postal codes), coding features, file dumps into
// the trace, and filtering the rows of a slot container.
//
//   Convert2String(1905, 3)              // "19 oh 5"
//   SpellZIPCode(zip)                    // "8 0 8 0 9 "
//   FilterSlotsAccordingToSlot(c, SLOT_Com_Phonetype, w("H"), false, 1)
#include "ESlot.h"
#include "SHmiResourceHandle.h"
#include "SpeechEnums.h"
#include "THmiString.h"

namespace Speech {

class SlotContainer;

namespace Types {
namespace Utilities {

// The utilities log on the scope of this type.
struct Scope {
};

// The display text of the handle; empty without the resource manager.
THmiString<unsigned short> ResolveAppName(SHmiResourceHandle handle);
// Every code unit followed by one space.
THmiString<unsigned short> SpellZIPCode(const THmiString<unsigned short>& zip);
// Every occurrence of 'from' replaced by 'to'; replaced text is not searched
// again. An empty 'from' leaves the text as it is.
THmiString<unsigned short> StringReplace(THmiString<unsigned short> text, const THmiString<unsigned short>& from,
                                         const THmiString<unsigned short>& to);
THmiString<unsigned short> StringUpper(THmiString<unsigned short> text);
THmiString<unsigned short> AddPhoneticsTags(THmiString<unsigned short> text);
// The text in the tag of its prompt context (1 to 8); otherwise unchanged.
THmiString<unsigned short> AddPromptTags(THmiString<unsigned short> text, SVS_ENUM_SpeechPromptContext context);
// The number as text; mode 3 speaks years ("19 oh 5", "19 84", "15 hundred").
THmiString<unsigned short> Convert2String(unsigned int value, unsigned char mode);
// The variant server's answer for a feature (false without it).
bool checkIVACoding(unsigned int feature);
// Writes the file base64-encoded into the trace, 230 characters a line.
bool dumpFileToQtx(const THmiString<char>& path);
// Keeps the rows whose key slot value matches (or, inverted, differs and is
// not empty); rows before 'firstFiltered' stay anyway. Applies to every slot
// of the container's own map that has the key slot's size.
bool FilterSlotsAccordingToSlot(SlotContainer& container, ESlot key, THmiString<unsigned short> value,
                                bool invert, unsigned int firstFiltered);

} // namespace Utilities
} // namespace Types
} // namespace Speech

#endif
