/*
 * A resource ID whose one-argument constructor fixes the type at 43; the default constructor
 * leaves both at 0.
 */
#ifndef KVZ_IMAGE_ID_H
#define KVZ_IMAGE_ID_H
#include "ID.h"

namespace kvz {

class ImageID : public ID {
public:
    static const uint32_t kType = 43;
    ImageID() {}
    explicit ImageID(uint32_t id) : ID(id, kType) {}
    ImageID(uint32_t id, uint32_t type) : ID(id, type) {}
};

} // namespace kvz

#endif
