// The event core's global allocation operators go to the base library's debug
// allocator.
#include "HmiDebugAlloc.h"

HMI_ROUTE_GLOBAL_ALLOCATION()
