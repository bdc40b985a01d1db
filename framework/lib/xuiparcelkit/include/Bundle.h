#ifndef KVZ_BUNDLE_H
#define KVZ_BUNDLE_H
// Bundle: string keys to variant values.
#include "BasicString.h"
#include "Map.h"
#include "Variant.h"

namespace kvz {

class Bundle {
public:
    Bundle() : m_map(17, 10) {}
    Bundle(const Bundle& other);
    Bundle& operator=(const Bundle& other);

    Variant& operator[](const BasicString<char>& key) { return m_map[key]; }
    const Variant* find(const BasicString<char>& key) const { return m_map.find(key); }
    uint32_t getCount() const { return m_map.getCount(); }
    void clear() { m_map.clear(); }
    // Empties the bundle and copies every key and value of 'other'. False when
    // the heap refused an entry (the bundle then holds what was copied).
    bool clone(const Bundle& other);

    template <typename F>
    void forEach(F f) const
    {
        m_map.forEach(f);
    }

private:
    Map<BasicString<char>, Variant> m_map;
};

} // namespace kvz

#endif
