// NRV2D decoding in the three bit-buffer forms, plain and safe.
//
// One template carries the decoding loop; the form decides how control bits
// are refilled, the Safe flag adds the bounds checks. The checks are macros so
// that a failed one leaves the loop with its result at once.
#include "HmiNrv2d.h"

#include "HmiByteOrder.h"

#include <cstdint>
#include <cstring>

namespace {

// Bit-buffer forms: control bits come one byte, one little-endian 16-bit word or one little-endian
// 32-bit word at a time. Each is read most significant bit first, and literal and offset bytes sit
// in the stream between them.
enum EForm { eForm8, eFormLe16, eFormLe32 };

// Returns an NRV2D_E_* code and stores the count of bytes written in *dstLen on every path. With
// Safe, *dstLen is first read as the output capacity; without it, *dstLen is only written.
template <EForm Form, bool Safe>
int decode(const unsigned char* src, unsigned int srcLen, unsigned char* dst, unsigned int* dstLen)
{
    const size_t inEnd = srcLen;
    const size_t outEnd = Safe ? *dstLen : 0;
    size_t ip = 0;
    size_t op = 0;
    // bb holds the current control word. In the 8- and 16-bit forms a sentinel one bit below the
    // data shows when the word is used up; in the 32-bit form bc counts the bits left.
    uint32_t bb = 0;
    unsigned int bc = 0;
    // A reuse of the last offset before any explicit offset copies from one byte back.
    uint32_t lastOff = 1;
    int result;

// inEnd - ip cannot wrap, because with Safe every read is checked first, so ip never passes inEnd.
#define NRV_NEED_IP(n)                                   \
    do {                                                 \
        if (Safe && inEnd - ip < (n)) {                  \
            result = NRV2D_E_INPUT_OVERRUN;              \
            goto done;                                   \
        }                                                \
    } while (0)

// Example in the byte form: a refill with 0xA5 stores 0x14B, and bit 8 gives the top bit 1. After
// seven shifts the sentinel reaches bit 7 and the low seven bits are zero, so the ninth call loads
// a fresh byte.
#define NRV_GETBIT(bit)                                                                        \
    do {                                                                                       \
        if (Form == eForm8) {                                                                  \
            if (bb & 0x7fu) {                                                                  \
                bb <<= 1;                                                                      \
            } else {                                                                           \
                NRV_NEED_IP(1);                                                                \
                bb = static_cast<uint32_t>(src[ip++]) * 2u + 1u;                               \
            }                                                                                  \
            (bit) = (bb >> 8) & 1u;                                                            \
        } else if (Form == eFormLe16) {                                                        \
            if (bb & 0x7fffu) {                                                                \
                bb <<= 1;                                                                      \
            } else {                                                                           \
                NRV_NEED_IP(2);                                                                \
                bb = static_cast<uint32_t>(hmi_get_le16(src + ip)) * 2u + 1u;                 \
                ip += 2;                                                                       \
            }                                                                                  \
            (bit) = (bb >> 16) & 1u;                                                           \
        } else {                                                                               \
            if (bc > 0) {                                                                      \
                --bc;                                                                          \
            } else {                                                                           \
                NRV_NEED_IP(4);                                                                \
                bb = hmi_get_le32(src + ip);                                                   \
                ip += 4;                                                                       \
                bc = 31;                                                                       \
            }                                                                                  \
            (bit) = (bb >> bc) & 1u;                                                           \
        }                                                                                      \
    } while (0)

    for (;;) {
        uint32_t bit;
        uint32_t off;
        uint32_t len;

        // Literals.
        NRV_GETBIT(bit);
        // Each 1 bit copies one stream byte to the output; a 0 ends the run and starts a match.
        while (bit) {
            NRV_NEED_IP(1);
            if (Safe && op >= outEnd) {
                result = NRV2D_E_OUTPUT_OVERRUN;
                goto done;
            }
            dst[op++] = src[ip++];
            NRV_GETBIT(bit);
        }

        // Offset code.
        off = 1;
        // The offset code is an interleaved variable-length number. After each data bit, a 1 stop
        // bit ends it and a 0 brings one more data bit, so its value is always at least 2.
        for (;;) {
            NRV_GETBIT(bit);
            off = off * 2 + bit;
            // 0x1000002 is the code the end marker uses and the largest accepted; a code growing
            // beyond it is refused before it can wrap.
            if (Safe && off > 0x1000002u) {
                result = NRV2D_E_LOOKBEHIND_OVERRUN;
                goto done;
            }
            NRV_GETBIT(bit);
            if (bit) {
                break;
            }
            NRV_GETBIT(bit);
            off = (off - 1) * 2 + bit;
        }

        // Code 2 reuses the last offset and takes the first length bit from the control bits
        // instead of from a stream byte.
        if (off == 2) {
            off = lastOff;
            NRV_GETBIT(len);
        } else {
            NRV_NEED_IP(1);
            // Otherwise the code minus 3 gives the high part and the next stream byte the low
            // eight bits. The end marker's code 0x1000002 with byte 0xFF gives 0xFFFFFFFF.
            off = (off - 3) * 256 + src[ip++];
            if (off == 0xffffffffu) {
                break; // end marker
            }
            // The lowest bit holds the inverted first length bit and the rest holds the offset
            // minus 1; code 3 with byte 0x00 gives length bit 1 and offset 1.
            len = (off ^ 0xffffffffu) & 1u;
            off >>= 1;
            lastOff = ++off;
        }

        // Match length.
        NRV_GETBIT(bit);
        // Two length bits give 1 to 3 directly. A 0 switches to a variable-length number with the
        // same stop-bit layout plus 2, so at least 4.
        len = len * 2 + bit;
        if (len == 0) {
            len = 1;
            do {
                // A length code wider than 31 bits is refused: it would wrap
                // in 32 bits, and no real stream codes one copy of 2 GiB.
                if (Safe && len >= 0x40000000u) {
                    result = NRV2D_E_INPUT_OVERRUN;
                    goto done;
                }
                NRV_GETBIT(bit);
                len = len * 2 + bit;
                NRV_GETBIT(bit);
            } while (!bit);
            len += 2;
        }
        // Matches farther back than 0x500 bytes copy one byte more. Length bits 1,0 give len 2: 3
        // bytes are copied when near and 4 beyond 0x500.
        len += (off > 0x500);

        // Copy len + 1 bytes from 'off' bytes back; overlapping copies repeat data.
        {
            const size_t count = static_cast<size_t>(len) + 1;
            if (Safe) {
                // Both checks measure against the bytes written so far, so a match can reach back
                // only into this call's own output.
                if (off > op) {
                    result = NRV2D_E_LOOKBEHIND_OVERRUN;
                    goto done;
                }
                if (count > outEnd - op) {
                    result = NRV2D_E_OUTPUT_OVERRUN;
                    goto done;
                }
            }
            unsigned char* out = dst + op;
            const unsigned char* from = out - off;
            op += count;
            // When the offset is shorter than the copy, source and destination overlap, which
            // memcpy does not allow. The forward byte loop then rereads bytes it has just written,
            // so offset 1 repeats one byte count times.
            if (off >= count) {
                std::memcpy(out, from, count);
            } else {
                for (size_t i = 0; i < count; ++i) {
                    out[i] = from[i];
                }
            }
        }
    }

    // Reached only through the end marker. Leftover input is reported as not consumed; having read
    // past the end, which is possible only without Safe, is reported as an overrun.
    result = ip == inEnd ? NRV2D_E_OK : (ip < inEnd ? NRV2D_E_INPUT_NOT_CONSUMED : NRV2D_E_INPUT_OVERRUN);

// Failed checks jump here too, so on error *dstLen tells how far the output got.
done:
    *dstLen = static_cast<unsigned int>(op);
    return result;

#undef NRV_GETBIT
#undef NRV_NEED_IP
}

} // namespace

// The plain variants do no bounds checks, so the input must be a complete, well-formed stream and
// the output must have room for all of it.
int nrv2d_decompress(const unsigned char* src, unsigned int src_len, unsigned char* dst, unsigned int* dst_len)
{
    return decode<eForm8, false>(src, src_len, dst, dst_len);
}

int nrv2d_decompress_le16(const unsigned char* src, unsigned int src_len, unsigned char* dst, unsigned int* dst_len)
{
    return decode<eFormLe16, false>(src, src_len, dst, dst_len);
}

int nrv2d_decompress_le32(const unsigned char* src, unsigned int src_len, unsigned char* dst, unsigned int* dst_len)
{
    return decode<eFormLe32, false>(src, src_len, dst, dst_len);
}

// The safe variants take the output capacity in *dst_len. They stop with an error code when the
// input ends early, the output is full, or a match reaches before the start of the output.
int nrv2d_decompress_safe(const unsigned char* src, unsigned int src_len, unsigned char* dst, unsigned int* dst_len)
{
    return decode<eForm8, true>(src, src_len, dst, dst_len);
}

int nrv2d_decompress_safe_le16(const unsigned char* src, unsigned int src_len, unsigned char* dst,
                               unsigned int* dst_len)
{
    return decode<eFormLe16, true>(src, src_len, dst, dst_len);
}

int nrv2d_decompress_safe_le32(const unsigned char* src, unsigned int src_len, unsigned char* dst,
                               unsigned int* dst_len)
{
    return decode<eFormLe32, true>(src, src_len, dst, dst_len);
}
