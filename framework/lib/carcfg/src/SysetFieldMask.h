#ifndef SYSET_FIELD_MASK_H
#define SYSET_FIELD_MASK_H
// The bit mask of a single-byte field (kind-1 item ids): its value is the
// byte AND the mask, shifted down past the mask's trailing zero bits.

// Trailing zero bits of a mask; 0 for a mask of 0.
inline unsigned int sysetMaskShift(unsigned int mask)
{
    unsigned int n = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++n;
    }
    return n;
}

#endif
