// The library's global allocation operators go to the base library's debug
// allocator, as those of the plugin framework and the event core do.
#include "HmiDebugAlloc.h"

HMI_ROUTE_GLOBAL_ALLOCATION()
