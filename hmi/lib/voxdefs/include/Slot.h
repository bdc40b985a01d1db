#ifndef SPEECH_SLOT_H
#define SPEECH_SLOT_H
// Speech::Slot: an ordered list of 16-bit text values, addressed from 1.
// Position 0 never holds a value; reading a position outside 1..size gives
// the empty string.
//
//   Speech::Slot s;
//   s.setAt(3, text);      // two empty values, then text (size 3)
//   s[3] == text; s[4].isEmpty();
#include "THmiString.h"

#include <vector>

namespace Speech {

class Slot {
public:
    // A slot never grows beyond this many values: a position above it is
    // refused like position 0.
    static constexpr unsigned int MAX_SIZE = 4096;

    unsigned int getSize() const { return static_cast<unsigned int>(m_values.size()); }
    // Removes all values, without a log line.
    void clearList() { m_values.clear(); }
    // Removes all values (logged).
    void removeValues();
    // Appends a value.
    void addValue(THmiString<unsigned short> value);
    // The value at a position from 1 to the size; the empty string otherwise.
    THmiString<unsigned short> operator[](unsigned int position) const;
    // Stores the value at a position from 1, growing the slot with empty
    // values up to the position. Position 0 is refused.
    void setAt(unsigned int position, THmiString<unsigned short> value);

private:
    std::vector<THmiString<unsigned short> > m_values;
};

} // namespace Speech

#endif
