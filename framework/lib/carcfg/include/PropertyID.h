#ifndef PROPERTY_ID_H
#define PROPERTY_ID_H
// PropertyID: process-wide numbers for property names, 0, 1, 2, ... in the
// order of first registration. Names are kept for the life of the process.
// Thread-safe.
#include "THmiString.h"

class PropertyID {
public:
    // The name's number; a new name gets the next one.
    static unsigned int reg(const char* name);
    static unsigned int reg(const THmiString<char>& name);
    // The name of a number; "" for a number not below count().
    static const char* getName(unsigned int number);
    static unsigned int count();
};

#endif
