// The journal plugin: writes log lines through the scoped log streams
// (libscribe) on its unit's timer.
//
// What it shows:
//   - the class's log scope, made when the library is loaded: found by the
//     class's type, named "Sample_CSampleJournal", at min level info;
//   - a ScopeUse at the top of each logging method: lines written in the
//     method start with the method's prefix, "[Sample::CSampleJournal::onTimer] ";
//   - stream lines (scribe::log.info() << ... << std::endl) and printf-style
//     lines (scribe::warn("...", ...)); warnings go out as warning events;
//   - the min level switched live from the trace tool through a callback:
//         call Sample_CSampleJournal_minLevel 64 0    debug lines, "Entry." and "Exit."
//         call Sample_CSampleJournal_minLevel 96 0    back to info
//         call Sample_CSampleJournal_minLevel 128 0   warnings and errors only
//     The callback's first result is the previous min level. (The trace
//     tool's "level" command sets the trace entry's mask, which log streams
//     do not consult; the min level is what gates them.)
#include "CHmiUnitBoundPlugin.h"
#include "IHmiHostUnits.h"
#include "IHmiProcUnit.h"
#include "IHmiTimer.h"
#include "IPlugin.h"
#include "ModHostInterfaceName.h"
#include "PluginFactoryRecord.h"
#include "PluginInstanceGetter.h"
#include "QTX_CppCallbackEntry.h"
#include "Scribe.h"

#include <string>

// The journal as other plugins see it ("ISampleJournal").
class ISampleJournal {
public:
    virtual ~ISampleJournal() {}
};

namespace Sample {

namespace {

const unsigned int kFirstMs = 1000;
const unsigned int kPeriodMs = 3000;

} // namespace

class CSampleJournal : public CHmiUnitBoundPlugin<ISampleJournal>, public CDelegateTarget {
public:
    void onAttach(IHmiProcUnit& unit) override
    {
        // The prefix is built once per method.
        static const std::string s_prefix =
            scribe::createLogPrefix(typeid(CSampleJournal), __func__, HMI_SOURCE_PATH);
        scribe::ScopeUse<scribe::QtxBackend> use(s_pScope, s_prefix);
        m_nTimerId = unit.getTimer()->setTimer(this, &CSampleJournal::onTimer, kFirstMs, kPeriodMs, 0);
        scribe::log.info() << "attached to unit " << getUnitIndex() << ", writing every " << kPeriodMs << " ms"
                           << std::endl;
    }
    void onDetach(IHmiProcUnit& unit) override
    {
        static const std::string s_prefix =
            scribe::createLogPrefix(typeid(CSampleJournal), __func__, HMI_SOURCE_PATH);
        scribe::ScopeUse<scribe::QtxBackend> use(s_pScope, s_prefix);
        if (m_nTimerId != 0) {
            unit.getTimer()->killTimer(this, &CSampleJournal::onTimer, m_nTimerId);
        }
        scribe::log.info() << "detached after " << m_nEntries << " entries" << std::endl;
    }

private:
    void onTimer(unsigned int, unsigned int, unsigned short)
    {
        static const std::string s_prefix =
            scribe::createLogPrefix(typeid(CSampleJournal), __func__, HMI_SOURCE_PATH);
        scribe::ScopeUse<scribe::QtxBackend> use(s_pScope, s_prefix);
        ++m_nEntries;
        scribe::log.info() << "entry " << m_nEntries << " (" << scribe::numbersAsHex << m_nEntries
                           << scribe::numbersAsDec << "), every third is a warning: " << (m_nEntries % 3 == 0)
                           << std::endl;
        scribe::log.debug() << "debug detail of entry " << m_nEntries << std::endl; // only at min level debug
        if (m_nEntries % 3 == 0) {
            scribe::warn("entry %u is a multiple of three", m_nEntries);
        }
    }

    int m_nTimerId = 0; // on the unit's thread only
    unsigned int m_nEntries = 0;

public:
    // The class's log scope (the trace tool callback below sets its level).
    static scribe::QtxScope* const s_pScope;
};

// The class's log scope. Its name comes from the type: a class in a
// namespace is named after the namespace and class; a class outside any
// namespace after the module of its source file.
scribe::QtxScope* const CSampleJournal::s_pScope =
    scribe::ScopeCache<scribe::QtxBackend>::get(typeid(CSampleJournal), HMI_SOURCE_PATH);

namespace {

// Trace tool callback: arg1 becomes the scope's min level (1..255).
void setMinLevel(int32_t arg1, int32_t, int32_t* result1, int32_t* result2, const unsigned char*, int16_t,
                 unsigned char**, int16_t*)
{
    *result1 = CSampleJournal::s_pScope->getMinLevel();
    *result2 = 0;
    if (arg1 >= 1 && arg1 <= 255) {
        CSampleJournal::s_pScope->setMinLevel(static_cast<scribe::ELogLevel>(arg1));
    } else {
        *result2 = -1;
    }
}
QTX_CppCallbackEntry s_minLevelCallback("Sample_CSampleJournal_minLevel", setMinLevel,
                                        "arg1: the journal's min log level (32 verbose .. 192 fatal)");

} // namespace

} // namespace Sample

MODHOST_EXPORT_PLUGIN(SampleJournal, Sample::CSampleJournal, ISampleJournal)
