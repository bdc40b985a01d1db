// The unit-bound plugin: CHmiUnitBoundPlugin attaches it to the unit its
// manifest names ("unit" metadata), where onAttach runs on the unit's thread.
#include "CHmiUnitBoundPlugin.h"
#include "IGreetUnit.h"
#include "IHmiProcUnit.h"
#include "PluginFactoryRecord.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

class CGreetUnit : public CHmiUnitBoundPlugin<IGreetUnit> {
public:
    void onAttach(IHmiProcUnit& unit) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nUnit = unit.getID();
        m_attached.notify_all();
    }
    void onDetach(IHmiProcUnit&) override {}

    unsigned int waitForUnit(unsigned int nTimeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_attached.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [this] { return m_nUnit != 0; });
        return m_nUnit;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_attached;
    unsigned int m_nUnit = 0;
};

MODHOST_EXPORT_PLUGIN(GreetUnit, CGreetUnit, IGreetUnit)

} // namespace
