#include "CHmiUnZip.h"

#include "HmiAssert.h"
#include "HmiByteOrder.h"
#include "HmiNrv2d.h"
#include "QTX_tracesite.h"

#include <memory>
#include <new>

QTX_SCOPE(ArcKit_CHmiUnZip_uncompressBuffer, QTX_LVL_ERROR | QTX_LVL_WARNING);

namespace {

// First scratch size: a block rarely expands more than eight-fold, and small
// blocks get at least 64 KiB, so most blocks decode in one pass.
const unsigned int kFirstScratch = 0x10000u;

} // namespace

int CHmiUnZip::compressBuffer(IHmiBuffer& /*out*/, const void* /*data*/, unsigned int /*length*/,
                              IArcKit::EMethod /*method*/)
{
    return -1;
}

int CHmiUnZip::uncompressBuffer(IHmiBuffer& out, const void* data, unsigned int length)
{
    QTX_USE(ArcKit_CHmiUnZip_uncompressBuffer);
    out.reset();
    // A block shorter than its length prefix is refused rather than read beyond.
    if (data == nullptr || length < 4) {
        return -1;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const unsigned int n = hmi_get_le32(bytes);
    if (n == 0) {
        return -1;
    }
    // The prefix is outside data: it never decides alone how much memory is
    // taken (it used to size the output up front).
    if (n > MAX_UNCOMPRESSED_LENGTH) {
        HMI_ASSERT("CHmiUnZip: announced uncompressed length above the limit" && false);
        QTX_TRACE(ArcKit_CHmiUnZip_uncompressBuffer, "NRV2D block of %u bytes announces %u bytes (limit %u)", length, n,
                  MAX_UNCOMPRESSED_LENGTH);
        return -1;
    }
    const unsigned int streamLength = length - 4;
    unsigned int capacity = streamLength > (n >> 3) ? n : streamLength << 3;
    if (capacity < kFirstScratch) {
        capacity = n < kFirstScratch ? n : kFirstScratch;
    }
    for (;;) {
        std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[capacity]);
        if (!scratch) {
            return -1;
        }
        unsigned int outLength = capacity;
        const int result = m_impl.decode(bytes + 4, streamLength, scratch.get(), outLength);
        if (result == NRV2D_E_OUTPUT_OVERRUN && capacity < n) {
            capacity = capacity > n / 2 ? n : capacity * 2;
            continue;
        }
        // A block must decode to exactly the length it announces.
        if (result != NRV2D_E_OK || outLength != n) {
            QTX_TRACE(ArcKit_CHmiUnZip_uncompressBuffer, "NRV2D block of %u bytes did not decode (%u of %u bytes, %d)",
                      length, outLength, n, result);
            return -1;
        }
        if (!out.append(scratch.get(), n)) {
            out.reset();
            return -1;
        }
        return static_cast<int>(n);
    }
}
