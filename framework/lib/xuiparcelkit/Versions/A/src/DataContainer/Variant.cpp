/*
 * Variant owns the VariantValue behind m_pValue. Assignment replaces it with a clone of the
 * other's value, and set takes ownership of the given pointer, deleting the old one unless it is
 * the same pointer.
 */
#include "Variant.h"

namespace kvz {

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other) {
        VariantValue* copy = other.m_pValue != nullptr ? other.m_pValue->clone() : nullptr;
        delete m_pValue;
        m_pValue = copy;
    }
    return *this;
}

void Variant::set(VariantValue* value)
{
    if (value != m_pValue) {
        delete m_pValue;
        m_pValue = value;
    }
}

} // namespace kvz
