/*
 * Compresses a buffer with UCL's NRV2D compressor at a level clamped to 1..10, initializing UCL
 * once per process. Callers size the output with getSaveBufSize; compress refuses smaller buffers,
 * and on success outLength holds the bytes written.
 */
#include "CArcKitUclImpl.h"

#include <ucl/ucl.h>

namespace {

bool uclReady()
{
    // The static local runs ucl_init only once; if it fails, every later compress fails.
    static const bool ready = ucl_init() == UCL_E_OK;
    return ready;
}

} // namespace

CArcKitUclImpl::CArcKitUclImpl(int level) : m_iLevel(level < 1 ? 1 : (level > 10 ? 10 : level)) {}

unsigned int CArcKitUclImpl::getSaveBufSize(unsigned int length) const
{
    // Computed in 64 bits so it cannot wrap; e.g. 800 gives 800 + 100 + 256 = 1156.
    const unsigned long long size = static_cast<unsigned long long>(length) + length / 8 + 256;
    // Leave room for the block's length prefix.
    return size > 0xFFFFFFFFull - 4 ? 0 : static_cast<unsigned int>(size);
}

bool CArcKitUclImpl::compress(const void* data, unsigned int length, void* out, unsigned int& outLength,
                              IArcKit::EMethod method)
{
    if (method != IArcKit::eMethodNrv2d || out == nullptr || (data == nullptr && length > 0) || !uclReady()) {
        return false;
    }
    // UCL trusts the capacity to be its worst case; refuse anything smaller.
    if (outLength < getSaveBufSize(length)) {
        return false;
    }
    // Empty input still passes UCL a non-null source pointer.
    static const unsigned char empty = 0;
    ucl_uint produced = outLength;
    const int result =
        ucl_nrv2d_99_compress(length > 0 ? static_cast<const unsigned char*>(data) : &empty, length,
                              static_cast<unsigned char*>(out), &produced, nullptr, m_iLevel, nullptr, nullptr);
    if (result != UCL_E_OK || produced > outLength) {
        return false;
    }
    outLength = static_cast<unsigned int>(produced);
    return true;
}
