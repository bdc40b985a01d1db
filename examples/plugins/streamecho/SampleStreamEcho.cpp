// The stream echo plugin: a unit that listens for diagnosis events, whichever
// process they come from, and answers each through the host's data sink.
//
// What it shows:
//   - events from other processes arrive like any other: the host decodes
//     them from its stream connections (hmihost --listen) and sends them
//     through the main dispatcher, so registerHmiEvent is all a unit needs;
//   - sending events out of the process: modhost::get<IHmiDataSink>() is the
//     host's sink (only when the host listens); putEvent writes the event's
//     frame to every connected process (try: hmievent listen 127.0.0.1:PORT).
//   - the group's wildcard: every type of CHmiDiagEvent reaches onDiag.
#include "CHmiDiagEvent.h"
#include "IHmiDataSink.h"
#include "CHmiUnitBoundPlugin.h"
#include "IHmiHostUnits.h"
#include "IHmiProcUnit.h"
#include "IPlugin.h"
#include "ModHostInterfaceName.h"
#include "PluginFactoryRecord.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"

QTX_SCOPE(Sample_CSampleStreamEcho, 0x34);

// The echo as other plugins see it ("ISampleStreamEcho").
class ISampleStreamEcho {
public:
    virtual ~ISampleStreamEcho() {}
};

namespace {

class CSampleStreamEcho : public CHmiUnitBoundPlugin<ISampleStreamEcho>, public CDelegateTarget {
public:
    void onAttach(IHmiProcUnit& unit) override
    {
        m_pUnit = &unit;
        registerHmiEvent(&unit, this, &CSampleStreamEcho::onDiag, CHmiDiagEvent::EVENTGROUP, DISPATCH_WILDCARD);
        QTX_TRACE(Sample_CSampleStreamEcho, "echo on unit %u", unit.getID());
    }
    void onDetach(IHmiProcUnit& unit) override
    {
        unregisterHmiEvent(&unit, this, &CSampleStreamEcho::onDiag, CHmiDiagEvent::EVENTGROUP, DISPATCH_WILDCARD);
        m_pUnit = nullptr;
    }

private:
    void onDiag(const CHmiEvent* pEvent)
    {
        const CHmiDiagEvent* pDiag = dynamic_cast<const CHmiDiagEvent*>(pEvent);
        if (pDiag == nullptr || m_pUnit == nullptr) {
            return;
        }
        // Answers are not answered again (two hosts streaming to each other
        // would echo for ever).
        if (pDiag->m_nValue & kAnswerBit) {
            return;
        }
        QTX_TRACE(Sample_CSampleStreamEcho, "diag value %u with %u payload bytes", pDiag->m_nValue,
                  pDiag->m_Payload.getLength());
        IHmiDataSink* pSink = modhost::get<IHmiDataSink>();
        if (pSink == nullptr) {
            return; // the host does not listen for streams
        }
        CHmiDiagEvent* pAnswer = CHmiDiagEvent::create();
        pAnswer->addRefCount();
        pAnswer->setDispatchInfo(pDiag->getDispatchInfo());
        pAnswer->m_nValue = pDiag->m_nValue | kAnswerBit;
        pAnswer->m_Payload = pDiag->m_Payload;
        pAnswer->setProcUnit(m_pUnit);
        if (!pSink->putEvent(*pAnswer)) {
            QTX_WARNING(Sample_CSampleStreamEcho, "answer to %u not sent", pDiag->m_nValue);
        }
        pAnswer->remRefCount();
    }

    // Set in the value of answers.
    static const unsigned int kAnswerBit = 0x80000000U;

    IHmiProcUnit* m_pUnit = nullptr; // on the unit's thread only
};

} // namespace

MODHOST_EXPORT_PLUGIN(SampleStreamEcho, CSampleStreamEcho, ISampleStreamEcho)
