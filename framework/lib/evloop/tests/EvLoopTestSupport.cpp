#include "EvLoopTestSupport.h"

namespace evltest {
HMI_IMPLEMENT_EVENT(CProbeEvent)
}
