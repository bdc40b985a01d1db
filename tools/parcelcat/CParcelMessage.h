#ifndef C_PARCEL_MESSAGE_H
#define C_PARCEL_MESSAGE_H
// The values parcelcat exchanges, and how they sit in a parcel. A parcel has
// no type tags of its own, so each value starts with a tag byte:
//   'i' int32
//   's' string (16-bit length, bytes)
//   'b' bundle: uint32 entry count, then per entry the key and the value,
//       both strings
// A bundle is a kvz::Bundle of string values; it is written in the bundle's
// own order and printed sorted by key.
#include "BasicString.h"
#include "Bundle.h"
#include "Parcel.h"

#include <string>
#include <vector>

class CParcelMessage {
public:
    struct SValue {
        char tag = 'i';
        int number = 0;
        std::string text;
        std::vector<std::pair<std::string, std::string>> entries;  // bundle, as given
    };

    // Appends the values to the parcel; false (with a reason) when a text is
    // too long for a parcel string or the heap refuses.
    static bool write(const std::vector<SValue>& values, kvz::Parcel& parcel, std::string& reason);

    // Decodes a whole parcel into indented lines ("  int 5", "  string "t"",
    // "  bundle 1 entry", "    "k" = "v""). False when the parcel is
    // malformed; 'lines' then end with a line telling where and why.
    static bool print(const kvz::Parcel& parcel, std::vector<std::string>& lines, unsigned int& nValues);

    // A text in double quotes; quote, backslash and control bytes escaped.
    static std::string quote(const std::string& text);
};

#endif
