/*
 * Supplies the event implementation of CDiagCallEvent, which CTestUnit uses to run functions on
 * its thread.
 */
#include "DiagAidTestSupport.h"

namespace diagtest {
HMI_IMPLEMENT_EVENT(CDiagCallEvent)
}
