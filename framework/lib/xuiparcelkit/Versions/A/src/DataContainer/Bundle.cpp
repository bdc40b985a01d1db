/*
 * Copies a Bundle's key/Variant map entry by entry. clone empties the target, inserts every key of
 * the source and assigns its value. It gives false if any insert returned null, though it still
 * copies the remaining entries; self-assignment returns true untouched.
 */
#include "Bundle.h"

namespace kvz {

Bundle::Bundle(const Bundle& other) : m_map(17, 10)
{
    clone(other);
}

Bundle& Bundle::operator=(const Bundle& other)
{
    clone(other);
    return *this;
}

bool Bundle::clone(const Bundle& other)
{
    if (this == &other) {
        return true;
    }
    m_map.clear();
    bool ok = true;
    other.m_map.forEach([this, &ok](const BasicString<char>& key, const Variant& value) {
        Variant* slot = m_map.insert(key);
        if (slot == nullptr) {
            ok = false;
        } else {
            *slot = value;
        }
    });
    return ok;
}

} // namespace kvz
