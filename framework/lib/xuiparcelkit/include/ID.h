#ifndef KVZ_ID_H
#define KVZ_ID_H
// ID: a resource identifier and its type. The subclasses fix the type:
// TextID 40, ImageID 43, PreinstTextID 84, PreinstImageID 87. ID(id) sets the
// type to 0; the default constructors leave both at 0 here (see
// docs/parcelkit.md).
#include <cstdint>

namespace kvz {

class ID {
public:
    ID() : m_nID(0), m_nType(0) {}
    explicit ID(uint32_t id) : m_nID(id), m_nType(0) {}
    ID(uint32_t id, uint32_t type) : m_nID(id), m_nType(type) {}

    uint32_t getID() const { return m_nID; }
    void setID(uint32_t id) { m_nID = id; }
    uint32_t getType() const { return m_nType; }
    bool operator==(const ID& other) const { return m_nID == other.m_nID && m_nType == other.m_nType; }
    bool operator!=(const ID& other) const { return !(*this == other); }

protected:
    uint32_t m_nID;
    uint32_t m_nType;
};

} // namespace kvz

#endif
