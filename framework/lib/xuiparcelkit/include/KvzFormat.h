#ifndef KVZ_FORMAT_H
#define KVZ_FORMAT_H
// Bounded printf-style formatting of the remote-HMI core.
//
// kvz_hmi_vsnprintf writes at most size - 1 characters and a terminator
// (nothing when size is 0) and returns the length of the full output.
// Flags - + space # 0, width and precision (digits or *), lengths h, l (and
// ll); conversions d i u o x X p c s f n % as in C, with these house rules:
//  - s without width and precision is as wide as its text; with only a
//    precision it is padded to the precision as well as cut to it;
//  - f has a precision of at most 16 and rounds half up;
//  - e E g G consume a double and print nothing;
//  - w skips the next format character and consumes nothing;
//  - any other conversion character prints and consumes nothing.
#include "BasicString.h"

#include <cstdarg>
#include <cstddef>

namespace kvz {

int kvz_hmi_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int kvz_hmi_snprintf(char* buffer, size_t size, const char* format, ...);

// Formats into 'text' (8-bit output widened byte by byte). False, and 'text'
// emptied, when the output needs 1 MiB or more or the heap refuses.
bool formatWString(BasicString<unsigned short>& text, const char* format, ...);
bool formatWStringV(BasicString<unsigned short>& text, const char* format, va_list args);

} // namespace kvz

#endif
