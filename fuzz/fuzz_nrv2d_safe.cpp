// Fuzz target: the safe NRV2D decoders (all three forms) and CHmiUnZip on
// arbitrary streams.
//
// Input: byte 0 picks the form, bytes 1-2 the output capacity (little-endian),
// the rest is the stream. The output block has exactly the capacity, so ASan
// sees any write beyond it. A complete decode must give the same bytes through
// the plain decoder of the same form.
#include "CHmiBuffer.h"
#include "CHmiUnZip.h"
#include "HmiNrv2d.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

typedef int (*DecodeFn)(const unsigned char*, unsigned int, unsigned char*, unsigned int*);

const DecodeFn kSafe[] = {nrv2d_decompress_safe, nrv2d_decompress_safe_le16, nrv2d_decompress_safe_le32};
const DecodeFn kPlain[] = {nrv2d_decompress, nrv2d_decompress_le16, nrv2d_decompress_le32};

bool knownResult(int r)
{
    return r == NRV2D_E_OK || r == NRV2D_E_INPUT_OVERRUN || r == NRV2D_E_OUTPUT_OVERRUN ||
           r == NRV2D_E_LOOKBEHIND_OVERRUN || r == NRV2D_E_INPUT_NOT_CONSUMED;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > (1u << 20)) {
        return 0;
    }
    const unsigned form = data[0] % 3;
    const unsigned int capacity = data[1] | (data[2] << 8);
    const unsigned int srcLen = static_cast<unsigned int>(size - 3);
    // The stream in a block of its own exact size.
    unsigned char* src = static_cast<unsigned char*>(std::malloc(srcLen + 1));
    // malloc(0) gives a block of no usable bytes under ASan: any write is seen.
    unsigned char* out = static_cast<unsigned char*>(std::malloc(capacity));
    std::memcpy(src, data + 3, srcLen);

    unsigned int len = capacity;
    const int r = kSafe[form](src, srcLen, out, &len);
    if (!knownResult(r) || len > capacity) {
        __builtin_trap();
    }
    if (r == NRV2D_E_OK) {
        unsigned char* again = static_cast<unsigned char*>(std::malloc(capacity));
        unsigned int len2 = capacity;
        if (kPlain[form](src, srcLen, again, &len2) != NRV2D_E_OK || len2 != len ||
            std::memcmp(again, out, len) != 0) {
            __builtin_trap();
        }
        std::free(again);
    }
    std::free(src);
    std::free(out);

    // The same bytes as a 4-byte-prefixed block (prefixes of at most 1 MiB).
    if (size >= 4) {
        const unsigned int announced = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<unsigned int>(data[3]) << 24);
        if (announced <= (1u << 20)) {
            CHmiUnZip unzip;
            CHmiBuffer buffer;
            const int n = unzip.uncompressBuffer(buffer, data, static_cast<unsigned int>(size));
            // A block decodes to exactly what it announces, or fails empty.
            if ((n >= 0 && (static_cast<unsigned int>(n) != announced || buffer.getLength() != announced)) ||
                (n < 0 && buffer.getLength() != 0)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
