#include "CHmiUnZip.h"

#include "QTX_tracesite.h"

QTX_SCOPE(ArcKit_CHmiUnZip_uncompressBuffer, QTX_LVL_ERROR | QTX_LVL_WARNING);

int CHmiUnZip::compressBuffer(IHmiBuffer& /*out*/, const void* /*data*/, unsigned int /*length*/,
                              IArcKit::EMethod /*method*/)
{
    return -1;
}

int CHmiUnZip::uncompressBuffer(IHmiBuffer& out, const void* data, unsigned int length)
{
    QTX_USE(ArcKit_CHmiUnZip_uncompressBuffer);
    // A block shorter than its length prefix is refused rather than read beyond.
    if (data == nullptr || length < 4) {
        return -1;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const unsigned int n = static_cast<unsigned int>(bytes[0]) | (static_cast<unsigned int>(bytes[1]) << 8) |
                           (static_cast<unsigned int>(bytes[2]) << 16) | (static_cast<unsigned int>(bytes[3]) << 24);
    void* target = out.getBufferSetSize(n);
    if (target == nullptr) {
        return -1;
    }
    unsigned int outLength = n;
    if (!m_impl.uncompress(bytes + 4, length - 4, target, outLength)) {
        QTX_TRACE(ArcKit_CHmiUnZip_uncompressBuffer, "NRV2D block of %u bytes did not decode (%u of %u bytes)",
                  length, outLength, n);
        out.reset();
        return -1;
    }
    return static_cast<int>(outLength);
}
