#ifndef SCRIBE_SCOPEUSE_H
#define SCRIBE_SCOPEUSE_H
// ScopeUse<TBackend>: placed at the top of a function, redirects the calling
// thread's log stream to the class's scope and the function's prefix for the
// duration of the call, and logs "Entry." and "Exit." at debug level when
// the scope's flags ask for them and its min level is at most debug. Nested
// scope uses restore each other in reverse order.
//
//     void Slot::addValue(...)
//     {
//         static const std::string s_prefix =
//             scribe::createLogPrefix(typeid(Slot), __func__, __FILE__);
//         scribe::ScopeUse<scribe::QtxBackend> use(s_pScope, s_prefix);
//         scribe::log.debug() << "adding " << value << std::endl;
//     }
//
// A scope use belongs to the thread that made it and lives on its stack.
#include "ELogLevel.h"
#include "Log.h"
#include "LogLevelFilter.h"

#include <string>

namespace scribe {

template <class TBackend>
class ScopeUse {
public:
    typedef typename TBackend::Scope_t Scope_t;
    typedef typename TBackend::StreamBuf_t StreamBuf_t;

    ScopeUse(Scope_t* pScope, const std::string& prefix, Log<TBackend>& rLog = TBackend::getLog())
        : m_pScope(pScope), m_rLog(rLog), m_buf(pScope, TBackend::getOutputFunction(eLogDebug), prefix)
    {
        m_pPrevious = m_rLog.setStreamBuf(&m_buf);
        if (logs(LOG_FLAG_ENTRY)) {
            m_rLog.debug() << "Entry." << std::endl;
        }
    }

    ~ScopeUse()
    {
        if (logs(LOG_FLAG_EXIT)) {
            m_rLog.debug() << "Exit." << std::endl;
        }
        m_buf.pubsync();
        m_rLog.setStreamBuf(m_pPrevious);
    }

    ScopeUse(const ScopeUse&) = delete;
    ScopeUse& operator=(const ScopeUse&) = delete;

private:
    bool logs(uint32_t nFlag) const
    {
        return m_pScope != nullptr && m_pScope->getFilter().hasFlag(nFlag) &&
               m_pScope->getMinLevel() <= eLogDebug;
    }

    Scope_t* m_pScope;
    Log<TBackend>& m_rLog;
    StreamBuf_t m_buf;
    StreamBuf_t* m_pPrevious;
};

} // namespace scribe

#endif
