// The test plugin library: several plugin classes, each exported with its
// factory record. Every plugin logs "start:<name>" and "stop:<name>"; the
// control block makes starts or stops fail, and holds the start of "Slow"
// until its gate opens.
#include "MhTestControl.h"
#include "PluginFactoryRecord.h"

#include <atomic>
#include <string>

namespace {

class CTestService : public ITestService, public PluginFramework::IPlugin {
public:
    explicit CTestService(const char* szName) : m_name(szName) {}

    const char* name() const override { return m_name.c_str(); }
    bool isRunning() const override { return m_bRunning.load(); }

    unsigned int start(PluginFramework::IDependencyResolver&) override
    {
        if (m_name == "Slow") {
            mhtest::waitGate();
        }
        if (mhtest::failStart(m_name)) {
            mhtest::logEvent("startfailed:" + m_name);
            return 4;
        }
        m_bRunning = true;
        mhtest::logEvent("start:" + m_name);
        return 0;
    }
    unsigned int stop(PluginFramework::IDependencyResolver&) override
    {
        if (mhtest::failStop(m_name)) {
            mhtest::logEvent("stopfailed:" + m_name);
            return 4;
        }
        m_bRunning = false;
        mhtest::logEvent("stop:" + m_name);
        return 0;
    }

private:
    std::string m_name;
    std::atomic<bool> m_bRunning{false};
};

#define MHTEST_PLUGIN(Symbol)                                    \
    class C##Symbol : public CTestService {                      \
    public:                                                      \
        C##Symbol() : CTestService(#Symbol) {}                   \
    };                                                           \
    MODHOST_EXPORT_FACTORY_RECORD(Symbol, C##Symbol, ITestService)

// The tests' manifests file these classes under many interface names on
// purpose, so they export the record alone. "Typed" exports its interface
// type as every plugin written with MODHOST_EXPORT_PLUGIN does.
class CTyped : public CTestService {
public:
    CTyped() : CTestService("Typed") {}
};
MODHOST_EXPORT_PLUGIN(Typed, CTyped, ITestService)

MHTEST_PLUGIN(Alpha)
MHTEST_PLUGIN(Beta)
MHTEST_PLUGIN(Gamma)
MHTEST_PLUGIN(Delta)
MHTEST_PLUGIN(Bundle)
MHTEST_PLUGIN(Slow)

} // namespace
