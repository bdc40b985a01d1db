// The display: listens for the readings on its own unit, prints the first
// ones and keeps the last one in the registry as a signed value.
#include "CHmiUnitBoundPlugin.h"
#include "CTemperatureEvent.h"
#include "ICfgVaultService.h"
#include "IHmiProcUnit.h"
#include "PluginFactoryRecord.h"

#include <cstdio>

class IThermoDisplay {
public:
    virtual ~IThermoDisplay() {}
};

namespace {

// Application key the display opens in the registry; subkey 1 under it holds the last reading
// shown.
const unsigned short kAppID = 77;

class CThermoDisplay : public CHmiUnitBoundPlugin<IThermoDisplay>, public CDelegateTarget {
public:
    void onAttach(IHmiProcUnit& unit) override
    {
        // Listens only for READING events of the temperature group on the unit it is attached to;
        // onDetach must pass the same unit, handler, group and id to undo it.
        registerHmiEvent(&unit, this, &CThermoDisplay::onReading, CTemperatureEvent::EVENTGROUP,
                         CTemperatureEvent::READING);
        printf("display: on unit %u (index %u)\n", unit.getID(), getUnitIndex());
        fflush(stdout);
    }
    void onDetach(IHmiProcUnit& unit) override
    {
        unregisterHmiEvent(&unit, this, &CThermoDisplay::onReading, CTemperatureEvent::EVENTGROUP,
                           CTemperatureEvent::READING);
    }

private:
    void onReading(const CHmiEvent* pEvent)
    {
        const CTemperatureEvent* pReading = dynamic_cast<const CTemperatureEvent*>(pEvent);
        // Events of another type are skipped; m_nShown counts up before the test, so readings 1 to
        // 5 are handled and the sixth and later ones are ignored.
        if (pReading == nullptr || ++m_nShown > 5) {
            return;
        }
        ICfgVaultService* pRegistry = modhost::get<ICfgVaultService>();
        int stored = 0;
        if (pRegistry != nullptr) {
            const unsigned int h = pRegistry->regKeyOpen(kAppID, true);
            // A handle of 0 means the key could not be opened; nothing is stored and 0 is printed
            // as the stored value.
            if (h != 0) {
                regWriteProfileSigned(*pRegistry, h, 1, pReading->m_nTenths);
                // Reads the value back after writing it, so the printed line shows what the
                // registry holds; the key is committed before it is closed.
                regReadProfileSigned(*pRegistry, h, 1, stored);
                pRegistry->regKeyCommit(h);
                pRegistry->regKeyClose(h);
            }
        }
        printf("display: %d tenths of a degree (stored %d)\n", pReading->m_nTenths, stored);
        fflush(stdout);
    }

    unsigned int m_nShown = 0;
};

} // namespace

MODHOST_EXPORT_PLUGIN(ThermoDisplay, CThermoDisplay, IThermoDisplay)
