/*
 * An ID subclass that tags each id built from a number with type 40.
 */
#ifndef KVZ_TEXT_ID_H
#define KVZ_TEXT_ID_H
#include "ID.h"

namespace kvz {

class TextID : public ID {
public:
    static const uint32_t kType = 40;
    TextID() {}
    explicit TextID(uint32_t id) : ID(id, kType) {}
};

} // namespace kvz

#endif
