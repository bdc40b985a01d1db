/*
 * CArcKit compresses whole buffers through an IArcKitImpl into blocks made of a 4-byte
 * little-endian uncompressed length followed by the compressor's output. It decodes nothing. isZip
 * reads four bytes, leaves the stream at its start, and looks for the zip local header signature.
 */
#include "CArcKit.h"

#include "HmiByteOrder.h"
#include "HmiStreamIO.h"
#include "IHmiStream.h"

#include <cstdlib>

CArcKit::CArcKit(IArcKitImpl* impl) : m_pImpl(impl) {}

int CArcKit::compressBuffer(IHmiBuffer& out, const void* data, unsigned int length, IArcKit::EMethod method)
{
    if (m_pImpl == nullptr) {
        return -1;
    }
    const unsigned int size = m_pImpl->getSaveBufSize(length);
    // Zero means the compressor cannot compress; the upper bound keeps size + 4 and outLength + 4
    // from wrapping.
    if (size == 0 || size > 0xFFFFFFFFu - 4) {
        return -1;
    }
    unsigned char* temp = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 4));
    if (temp == nullptr) {
        return -1;
    }
    hmi_put_le32(temp, length);

    int result = -1;
    unsigned int outLength = size;
    out.reset();
    // A compressor reporting more than the capacity is refused, and any failure leaves 'out'
    // empty.
    if (m_pImpl->compress(data, length, temp + 4, outLength, method) && outLength <= size &&
        out.append(temp, outLength + 4)) {
        result = static_cast<int>(outLength + 4);
    } else {
        out.reset();
    }
    std::free(temp);
    return result;
}

int CArcKit::uncompressBuffer(IHmiBuffer& /*out*/, const void* /*data*/, unsigned int /*length*/)
{
    return -1;
}

bool CArcKit::isZip(IHmiStream* stream)
{
    if (stream == nullptr) {
        return false;
    }
    unsigned int magic = 0;
    const bool ok = readUInt32LE(stream, magic);
    stream->seek(0, IHmiStream::eSeekBegin);
    return ok && magic == 0x04034B50u;
}
