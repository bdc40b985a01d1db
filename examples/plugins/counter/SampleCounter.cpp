// The counter plugin: counts the clock's ticks on a unit of its own and keeps
// the running count in the registry, so that it goes on after a restart.
//
// What it shows:
//   - listening for another unit's events: registerHmiEvent on the unit's
//     thread tells the main dispatcher (through a register event) that this
//     unit wants CClockTickEvent; the clock's sendEvent then reaches it;
//   - using a host service from a unit: modhost::get<ICfgVaultService>()
//     pins the registry service for the calling thread on first use;
//   - registry handles: a writing handle on the application, values written
//     into its working copy, regKeyCommit to make them the committed data,
//     regFlush to write the store file (the host flushes once more when it
//     stops);
//   - settings from the manifest: the registry application id and the unit.
#include "CClockTickEvent.h"
#include "CHmiUnitBoundPlugin.h"
#include "ICfgVaultService.h"
#include "IHmiProcUnit.h"
#include "PluginFactoryRecord.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"

#include <cstdlib>

QTX_SCOPE(Sample_CSampleCounter, 0x34);

// The counter as other plugins see it ("ISampleCounter").
class ISampleCounter {
public:
    virtual ~ISampleCounter() {}
};

namespace {

// Registry layout of the counter: sub key 1 of car key 0 holds the count.
const unsigned short kCountSubKey = 1;
// The store file is written every this many ticks (and when the unit stops).
const unsigned int kFlushEvery = 5;

// CHmiUnitBoundPlugin attaches the counter to the unit of its "unit"
// metadata; onStart reads the rest of its settings first.
class CSampleCounter : public CHmiUnitBoundPlugin<ISampleCounter>, public CDelegateTarget {
protected:
    bool onStart(PluginFramework::IDependencyResolver& resolver) override
    {
        const char* appId = getMetaInformation(resolver, "registryAppId");
        m_nAppID = static_cast<unsigned short>(appId != nullptr ? atoi(appId) : 42);
        return true;
    }

public:
    void onAttach(IHmiProcUnit& unit) override
    {
        ICfgVaultService* pRegistry = modhost::get<ICfgVaultService>();
        if (pRegistry != nullptr) {
            m_hKey = pRegistry->regKeyOpen(m_nAppID, true);
        }
        if (m_hKey == 0) {
            QTX_ERROR(Sample_CSampleCounter, "no registry handle for application %u", m_nAppID);
        } else if (!pRegistry->regReadProfileInt(m_hKey, kCountSubKey, m_nCount)) {
            m_nCount = 0; // first start: nothing stored yet
        }
        registerHmiEvent(&unit, this, &CSampleCounter::onTick, CClockTickEvent::EVENTGROUP, CClockTickEvent::TICK);
        QTX_TRACE(Sample_CSampleCounter, "counter on unit %u starts at %u", unit.getID(), m_nCount);
    }
    void onDetach(IHmiProcUnit& unit) override
    {
        unregisterHmiEvent(&unit, this, &CSampleCounter::onTick, CClockTickEvent::EVENTGROUP, CClockTickEvent::TICK);
        ICfgVaultService* pRegistry = modhost::get<ICfgVaultService>();
        if (pRegistry != nullptr && m_hKey != 0) {
            pRegistry->regKeyCommit(m_hKey);
            pRegistry->regFlush(false);
            pRegistry->regKeyClose(m_hKey);
        }
        m_hKey = 0;
        QTX_TRACE(Sample_CSampleCounter, "counter stops at %u", m_nCount);
    }

private:
    void onTick(const CHmiEvent* pEvent)
    {
        const CClockTickEvent* pTick = dynamic_cast<const CClockTickEvent*>(pEvent);
        if (pTick == nullptr) {
            return;
        }
        ++m_nCount;
        ICfgVaultService* pRegistry = modhost::get<ICfgVaultService>();
        if (pRegistry != nullptr && m_hKey != 0) {
            if (!pRegistry->regWriteProfileInt(m_hKey, kCountSubKey, m_nCount) || !pRegistry->regKeyCommit(m_hKey)) {
                QTX_WARNING(Sample_CSampleCounter, "count %u not stored", m_nCount);
            } else if (m_nCount % kFlushEvery == 0) {
                pRegistry->regFlush(false);
            }
        }
        QTX_TRACE(Sample_CSampleCounter, "count %u (tick %u from unit %u)", m_nCount, pTick->m_nTick,
                  pTick->getProcUnit() != nullptr ? pTick->getProcUnitID() : 0);
    }

    unsigned short m_nAppID = 42;
    // Used on the unit's thread only.
    unsigned int m_hKey = 0;
    unsigned int m_nCount = 0;
};

} // namespace

MODHOST_EXPORT_PLUGIN(SampleCounter, CSampleCounter, ISampleCounter)
