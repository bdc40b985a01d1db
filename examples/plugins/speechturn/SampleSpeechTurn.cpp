// The speech turn plugin: runs one scripted speech dialog turn (CSpeechTurn)
// on a host unit, a second after the start, and traces it.
//
// What it shows:
//   - the speech types of libvoxdefs at work together: a recogniser result,
//     a ruleset, an intent with its slots, a dialog, a prompt;
//   - the speech services they call, found only by interface name through
//     the instance caches (here the stand-in plugins of examples/plugins/speech);
//   - hard dependencies on those services in speechturn.xml: they start
//     before this plugin and stop after it.
//
// Watch it in the main job's trace (scope Sample_CSampleSpeechTurn, and the
// ruleset's lines in Speech_SpeechTypes_SpeechRulset).
#include "CSpeechTurn.h"
#include "IHmiHostUnits.h"
#include "IHmiProcUnit.h"
#include "IHmiTimer.h"
#include "IPlugin.h"
#include "ModHostInterfaceName.h"
#include "PluginFactoryRecord.h"
#include "PluginInstanceGetter.h"
#include "SampleUnitChoice.h"

// The turn as other plugins see it ("ISampleSpeechTurn").
class ISampleSpeechTurn {
public:
    virtual ~ISampleSpeechTurn() {}
};

namespace Sample {

namespace {
const unsigned int kDelayMs = 1000;
} // namespace

class CSampleSpeechTurn : public ISampleSpeechTurn,
                          public PluginFramework::IPlugin,
                          public IHmiUnitClient,
                          public CDelegateTarget {
public:
    unsigned int start(PluginFramework::IDependencyResolver& resolver) override
    {
        m_pUnits = modhost::get<IHmiHostUnits>();
        if (m_pUnits == nullptr) {
            return PluginFramework::PluginError;
        }
        m_nUnit = sampleUnitIndex(resolver, modhost::TInterfaceName<ISampleSpeechTurn>::get(),
                                  static_cast<ISampleSpeechTurn*>(this), *m_pUnits);
        return m_pUnits->attachToUnit(m_nUnit, this) ? PluginFramework::PluginOk : PluginFramework::PluginError;
    }
    unsigned int stop(PluginFramework::IDependencyResolver&) override
    {
        if (m_pUnits != nullptr) {
            m_pUnits->detachFromUnit(m_nUnit, this);
        }
        return PluginFramework::PluginOk;
    }

    void onAttach(IHmiProcUnit& unit) override
    {
        // Once, a little after the start.
        m_nTimerId = unit.getTimer()->setTimer(this, &CSampleSpeechTurn::onTimer, kDelayMs, 0, 0);
    }
    void onDetach(IHmiProcUnit& unit) override
    {
        if (m_nTimerId != 0) {
            unit.getTimer()->killTimer(this, &CSampleSpeechTurn::onTimer, m_nTimerId);
        }
    }

private:
    void onTimer(unsigned int, unsigned int, unsigned short)
    {
        m_nTimerId = 0;
        // The speech services are looked up on this unit's thread.
        CSpeechTurn::run();
    }

    IHmiHostUnits* m_pUnits = nullptr;
    unsigned int m_nUnit = 0;
    int m_nTimerId = 0; // on the unit's thread only
};

} // namespace Sample

MODHOST_EXPORT_PLUGIN(SampleSpeechTurn, Sample::CSampleSpeechTurn, ISampleSpeechTurn)
