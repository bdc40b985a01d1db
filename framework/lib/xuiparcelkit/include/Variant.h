#ifndef KVZ_VARIANT_H
#define KVZ_VARIANT_H
// Variant: owns one polymorphic value (or none). Copying destroys its own
// value and clones the other's.
#include "VariantValue.h"

namespace kvz {

class Variant {
public:
    Variant() : m_pValue(nullptr) {}
    // Takes ownership of 'value' (may be null).
    explicit Variant(VariantValue* value) : m_pValue(value) {}
    Variant(const Variant& other) : m_pValue(other.m_pValue != nullptr ? other.m_pValue->clone() : nullptr) {}
    Variant& operator=(const Variant& other);
    ~Variant() { delete m_pValue; }

    bool isEmpty() const { return m_pValue == nullptr; }
    const VariantValue* get() const { return m_pValue; }
    VariantValue* get() { return m_pValue; }
    // Replaces the value; takes ownership.
    void set(VariantValue* value);
    void clear() { set(nullptr); }

private:
    VariantValue* m_pValue;
};

} // namespace kvz

#endif
