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
#include "CHmiUnitBoundPlugin.h"
#include "IHmiHostUnits.h"
#include "IHmiProcUnit.h"
#include "IHmiTimer.h"
#include "IPlugin.h"
#include "ModHostInterfaceName.h"
#include "PluginFactoryRecord.h"
#include "PluginInstanceGetter.h"

// The turn as other plugins see it ("ISampleSpeechTurn").
class ISampleSpeechTurn {
public:
    virtual ~ISampleSpeechTurn() {}
};

namespace Sample {

namespace {
const unsigned int kDelayMs = 1000;
} // namespace

class CSampleSpeechTurn : public CHmiUnitBoundPlugin<ISampleSpeechTurn>, public CDelegateTarget {
public:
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

    int m_nTimerId = 0; // on the unit's thread only
};

} // namespace Sample

MODHOST_EXPORT_PLUGIN(SampleSpeechTurn, Sample::CSampleSpeechTurn, ISampleSpeechTurn)
