/*
 * Reports a failed map node allocation through an assertion, then calls HmiFatalAbort.
 */
#include "Map.h"

#include "HmiAssert.h"

namespace kvz {

void mapReportNoMemory()
{
    HMI_ASSERT_TEXT("node != NULL", "map node allocation failed");
    HmiFatalAbort();
}

} // namespace kvz
