/*
 * Wraps a payload behind a one-byte method tag and unpacks it into another stream. compressFrom
 * fills this stream with either eCompressed and a packed copy, or eStored and the bytes as given.
 * uncompressTo reads the tag and then copies or expands the rest. Both leave this stream rewound.
 */
#include "CHmiRegStream.h"

#include "CArcKit.h"
#include "CHmiUnZip.h"
#include "HmiStreamIO.h"

bool CHmiRegStream::compressFrom(const void* pData, unsigned int nLength, bool bCompress)
{
    reset();
    if (pData == nullptr || nLength == 0) {
        return false;
    }
    if (bCompress) {
        // The target has no compressor: a CArcKit without an implementation
        // refuses, and the payload is stored as it is.
        CArcKit kit(nullptr);
        CHmiBufferStream packed;
        int n = kit.compressBuffer(packed, pData, nLength, IArcKit::eMethodNrv2d);
        // A packed result that is not shorter than the input is dropped, so 100 bytes packed to
        // 100 fall back to the stored form.
        if (n > 0 && static_cast<unsigned int>(n) < nLength) {
            if (writeUInt8(this, eCompressed) && write(packed.getData(), static_cast<unsigned int>(n)) == n) {
                rewind();
                return true;
            }
            // Emptying the stream lets the stored form start again at the tag byte.
            reset();
        }
    }
    bool ok = writeUInt8(this, eStored) && write(pData, nLength) == static_cast<int>(nLength);
    if (!ok) {
        reset();
    }
    rewind();
    return ok;
}

bool CHmiRegStream::uncompressTo(IHmiStream* pOut)
{
    // At least the tag and one payload byte are needed, and any tag other than eStored is
    // expanded.
    if (pOut == nullptr || getLength() <= 1) {
        return false;
    }
    const unsigned char* pData = getData();
    unsigned int nRest = getLength() - 1;
    bool ok = false;
    if (pData[0] == eStored) {
        ok = pOut->write(pData + 1, nRest) == static_cast<int>(nRest);
    } else {
        CHmiUnZip unzip;
        CHmiBufferStream expanded;
        int n = unzip.uncompressBuffer(expanded, pData + 1, nRest);
        ok = n >= 1 && pOut->write(expanded.getData(), static_cast<unsigned int>(n)) == n;
    }
    pOut->seek(0, IHmiStream::eSeekBegin);
    rewind();
    return ok;
}
