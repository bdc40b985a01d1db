// The thermometer: a timer on its unit sends a falling temperature reading
// every 100 ms.
#include "CHmiDispatchInfo.h"
#include "CHmiUnitBoundPlugin.h"
#include "CTemperatureEvent.h"
#include "IHmiProcUnit.h"
#include "IHmiTimer.h"
#include "PluginFactoryRecord.h"
#include "QTX_tracesite.h"

#include <cstdio>

// Trace scope for this plugin's QTX_TRACE lines.
QTX_SCOPE(Thermo_CThermometer, 0x30);

class IThermometer {
public:
    virtual ~IThermometer() {}
};

namespace {

class CThermometer : public CHmiUnitBoundPlugin<IThermometer>, public CDelegateTarget {
public:
    void onAttach(IHmiProcUnit& unit) override
    {
        // Kept for onTimer, which sends each reading through this unit.
        m_pUnit = &unit;
        // The returned timer id is kept so that onDetach can kill this timer.
        m_nTimer = unit.getTimer()->setTimer(this, &CThermometer::onTimer, 100, 100, 0);
        printf("thermometer: on unit %u (index %u)\n", unit.getID(), getUnitIndex());
        fflush(stdout);
        QTX_TRACE(Thermo_CThermometer, "thermometer on unit %u", unit.getID());
    }
    void onDetach(IHmiProcUnit& unit) override
    {
        // Stops the ticks set in onAttach, using the id it kept, before the unit pointer is
        // cleared.
        unit.getTimer()->killTimer(this, &CThermometer::onTimer, m_nTimer);
        m_pUnit = nullptr;
    }

private:
    void onTimer(unsigned int, unsigned int, unsigned short)
    {
        CTemperatureEvent* pEvent = CTemperatureEvent::create();
        pEvent->setDispatchInfo(CHmiDispatchInfo::encode(CTemperatureEvent::EVENTGROUP, CTemperatureEvent::READING));
        // The reading carries the value before the step down: 10, 5, 0, -5 and so on, one per
        // tick.
        pEvent->m_nTenths = m_nTenths;
        m_nTenths -= 5;
        m_pUnit->sendEvent(pEvent);
        QTX_TRACE(Thermo_CThermometer, "sent %d", pEvent->m_nTenths);
    }

    IHmiProcUnit* m_pUnit = nullptr;
    int m_nTimer = 0;
    // Value of the next reading in tenths; starts at 10 and falls by 5 each tick.
    int m_nTenths = 10;
};

} // namespace

MODHOST_EXPORT_PLUGIN(Thermometer, CThermometer, IThermometer)
