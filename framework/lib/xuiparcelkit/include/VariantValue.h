#ifndef KVZ_VARIANT_VALUE_H
#define KVZ_VARIANT_VALUE_H
// VariantValue: the base of the value kinds a Variant can hold. The kinds are
// defined by the users of this library: each one clones itself.

namespace kvz {

class VariantValue {
public:
    virtual ~VariantValue() {}
    // A heap copy of this value; null when the heap refuses.
    virtual VariantValue* clone() const = 0;
};

} // namespace kvz

#endif
