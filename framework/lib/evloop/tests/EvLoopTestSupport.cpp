#include "EvLoopTestSupport.h"

#include "CHmiTimer.h"
#include "CModHostManager.h"

#include <gtest/gtest.h>

namespace evltest {
HMI_IMPLEMENT_EVENT(CProbeEvent)
HMI_IMPLEMENT_EVENT(CCallEvent)

namespace {
// The process frame a host provides: the plugin manager for the whole run, and
// the timer thread and the manager taken down at the end.
class CEvLoopEnvironment : public ::testing::Environment {
public:
    void SetUp() override { modhost::CModHostManager::initPluginManagerGlobals(nullptr); }
    void TearDown() override
    {
        CHmiTimer::stop();
        modhost::CModHostManager::disposePluginManagerGlobal();
    }
};
::testing::Environment* const s_pEnvironment = ::testing::AddGlobalTestEnvironment(new CEvLoopEnvironment());
}
}
