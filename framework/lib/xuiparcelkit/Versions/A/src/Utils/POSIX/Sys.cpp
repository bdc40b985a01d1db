/*
 * Supplies Sys::now from the platform's monotonic nanosecond clock, plus the out-of-class
 * definition of Sys::NEVER.
 */
#include "Sys.h"

#include "HmiPlatform.h"

namespace kvz {

const int64_t Sys::NEVER;

int64_t Sys::now()
{
    return static_cast<int64_t>(hmi_monotonic_ns());
}

} // namespace kvz
