#ifndef HMI_BYTE_ORDER_H
#define HMI_BYTE_ORDER_H
// Reading and writing unsigned integers of a given byte order in byte
// buffers, independent of the machine's own order and alignment. The stream
// readers of HmiStreamIO.h and every decoder of file or wire formats use these.
#include <cstdint>

// The n (1..8) bytes at p as a big-endian / little-endian number.
inline uint64_t hmi_get_be(const unsigned char* p, unsigned int n)
{
    uint64_t v = 0;
    for (unsigned int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

inline uint64_t hmi_get_le(const unsigned char* p, unsigned int n)
{
    uint64_t v = 0;
    for (unsigned int i = n; i > 0; --i) {
        v = (v << 8) | p[i - 1];
    }
    return v;
}

// Stores the low n (1..8) bytes of v at p, big-endian / little-endian.
inline void hmi_put_be(unsigned char* p, uint64_t v, unsigned int n)
{
    for (unsigned int i = n; i > 0; --i) {
        p[i - 1] = static_cast<unsigned char>(v & 0xFFu);
        v >>= 8;
    }
}

inline void hmi_put_le(unsigned char* p, uint64_t v, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i) {
        p[i] = static_cast<unsigned char>(v & 0xFFu);
        v >>= 8;
    }
}

inline uint16_t hmi_get_be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint16_t hmi_get_le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t hmi_get_be32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint32_t hmi_get_le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void hmi_put_be16(unsigned char* p, uint16_t v) { hmi_put_be(p, v, 2); }
inline void hmi_put_le16(unsigned char* p, uint16_t v) { hmi_put_le(p, v, 2); }
inline void hmi_put_be32(unsigned char* p, uint32_t v) { hmi_put_be(p, v, 4); }
inline void hmi_put_le32(unsigned char* p, uint32_t v) { hmi_put_le(p, v, 4); }

#endif
