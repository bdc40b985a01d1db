/*
 * An ID subclass whose value constructor hands the id and the fixed type 84 to ID.
 */
#ifndef KVZ_PREINST_TEXT_ID_H
#define KVZ_PREINST_TEXT_ID_H
#include "ID.h"

namespace kvz {

class PreinstTextID : public ID {
public:
    static const uint32_t kType = 84;
    PreinstTextID() {}
    explicit PreinstTextID(uint32_t id) : ID(id, kType) {}
};

} // namespace kvz

#endif
