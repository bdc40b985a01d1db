// The clock plugin: its unit sends a CClockTickEvent once a second.
//
// How the pieces of a plugin fit together:
//   - CSampleClock is created by the factory record that MODHOST_EXPORT_PLUGIN
//     exports as "SampleClockStruct"; clock.xml names it with
//     exportedSymbolName="SampleClock". Users get it as ISampleClock.
//   - start()/stop() (IPlugin) run on whatever thread the plugin manager
//     uses. CHmiUnitBoundPlugin implements them: start() hands the plugin to
//     the host unit named by the manifest's "unit" metadata as an
//     IHmiUnitClient, stop() takes it back.
//   - onAttach()/onDetach() run on the unit's thread. Everything that belongs
//     to a unit (timers, listeners, sending events) happens there.
//   - The trace scope Sample_CSampleClock is registered when the library is
//     loaded; the trace tool lists it and can change its level.
#include "CClockTickEvent.h"
#include "CHmiDispatchInfo.h"
#include "CHmiUnitBoundPlugin.h"
#include "HmiTime.h"
#include "IHmiProcUnit.h"
#include "IHmiTimer.h"
#include "ISampleClock.h"
#include "PluginFactoryRecord.h"
#include "QTX_tracesite.h"

#include <atomic>

QTX_SCOPE(Sample_CSampleClock, 0x34);

namespace {

const unsigned int kPeriodMs = 1000;

// CHmiUnitBoundPlugin does the start and stop: it finds the host's units,
// reads the "unit" metadata and attaches the clock to that unit.
class CSampleClock : public CHmiUnitBoundPlugin<ISampleClock>, public CDelegateTarget {
public:
    // ISampleClock: may be called from any thread.
    unsigned int getTickCount() const override { return m_nTicks.load(); }

    // IHmiUnitClient, on the unit's thread
    void onAttach(IHmiProcUnit& unit) override
    {
        m_pUnit = &unit;
        // A periodic timer of the unit: the first expiry after one period,
        // then every period. The callback runs on this unit's thread.
        m_nTimerId = unit.getTimer()->setTimer(this, &CSampleClock::onTimer, kPeriodMs, kPeriodMs, 0);
        QTX_TRACE(Sample_CSampleClock, "clock runs on unit %u", unit.getID());
    }
    void onDetach(IHmiProcUnit& unit) override
    {
        if (m_nTimerId != 0) {
            unit.getTimer()->killTimer(this, &CSampleClock::onTimer, m_nTimerId);
        }
        m_pUnit = nullptr;
        QTX_TRACE(Sample_CSampleClock, "clock stopped after %u ticks", m_nTicks.load());
    }

private:
    void onTimer(unsigned int, unsigned int, unsigned short)
    {
        const unsigned int tick = ++m_nTicks;
        // An event is created with no reference; sendEvent hands it to the
        // main dispatcher, which queues it on every listening unit and the
        // last unit to release it deletes it.
        CClockTickEvent* pEvent = CClockTickEvent::create();
        pEvent->setDispatchInfo(CHmiDispatchInfo::encode(CClockTickEvent::EVENTGROUP, CClockTickEvent::TICK));
        pEvent->m_nTick = tick;
        pEvent->m_nClock = getSysClk();
        m_pUnit->sendEvent(pEvent);
        QTX_TRACE(Sample_CSampleClock, "tick %u", tick);
    }

    IHmiProcUnit* m_pUnit = nullptr; // while attached
    int m_nTimerId = 0;
    std::atomic<unsigned int> m_nTicks{0};
};

} // namespace

MODHOST_EXPORT_PLUGIN(SampleClock, CSampleClock, ISampleClock)
