/*
 * Adapts the safe byte-form NRV2D decoder to the unzip interface. decode passes the decoder's
 * error code through, uncompress reduces it to success or failure, and outLength carries the
 * capacity in and the decoded length out.
 */
#include "CHmiUnZipImpl.h"

#include "HmiNrv2d.h"

bool CHmiUnZipImpl::uncompress(const void* data, unsigned int length, void* out, unsigned int& outLength)
{
    return decode(data, length, out, outLength) == NRV2D_E_OK;
}

int CHmiUnZipImpl::decode(const void* data, unsigned int length, void* out, unsigned int& outLength)
{
    // Null input, or a null output with nonzero room, is refused as an input overrun and reports
    // zero bytes written.
    if (data == nullptr || (out == nullptr && outLength > 0)) {
        outLength = 0;
        return NRV2D_E_INPUT_OVERRUN;
    }
    return nrv2d_decompress_safe(static_cast<const unsigned char*>(data), length, static_cast<unsigned char*>(out),
                                 &outLength);
}
