#ifndef HMI_BITS_H
#define HMI_BITS_H
// Bit fields under a mask: how far a mask lies above bit 0 and the value of
// the field it selects. The coding tables and the settings page use these.

// Trailing zero bits of a mask (the index of its lowest set bit); 0 for a
// mask of 0.
inline unsigned int hmi_mask_shift(unsigned int mask)
{
    unsigned int n = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// The bits of 'word' under 'mask', shifted down to bit 0; 0 for a mask of 0.
inline unsigned int hmi_mask_value(unsigned int word, unsigned int mask)
{
    return (word & mask) >> hmi_mask_shift(mask);
}

#endif
