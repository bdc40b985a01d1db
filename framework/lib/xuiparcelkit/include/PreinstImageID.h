/*
 * An ID subclass whose value constructor hands the id and the fixed type 87 to ID.
 */
#ifndef KVZ_PREINST_IMAGE_ID_H
#define KVZ_PREINST_IMAGE_ID_H
#include "ID.h"

namespace kvz {

class PreinstImageID : public ID {
public:
    static const uint32_t kType = 87;
    PreinstImageID() {}
    explicit PreinstImageID(uint32_t id) : ID(id, kType) {}
};

} // namespace kvz

#endif
