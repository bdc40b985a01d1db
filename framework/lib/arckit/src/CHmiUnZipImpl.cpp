#include "CHmiUnZipImpl.h"

#include "HmiNrv2d.h"

bool CHmiUnZipImpl::uncompress(const void* data, unsigned int length, void* out, unsigned int& outLength)
{
    if (data == nullptr || (out == nullptr && outLength > 0)) {
        outLength = 0;
        return false;
    }
    return nrv2d_decompress_safe(static_cast<const unsigned char*>(data), length, static_cast<unsigned char*>(out),
                                 &outLength) == NRV2D_E_OK;
}
