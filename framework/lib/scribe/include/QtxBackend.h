#ifndef SCRIBE_QTXBACKEND_H
#define SCRIBE_QTXBACKEND_H
// QtxBackend: log lines as events of the trace client. Warnings go out as
// warning events, errors as error events, every other level (fatal
// included) as trace events of the scope's trace entry.
#include "ELogLevel.h"
#include "QtxScope.h"
#include "StreamBuf.h"

#include <string>

namespace scribe {

template <class TBackend>
class Log;

class QtxBackend {
public:
    typedef QtxScope Scope_t;
    typedef StreamBuf<QtxScope, 240> StreamBuf_t;
    typedef StreamBuf_t::OutputFunction OutputFunction;

    // qtxWarn for warn, qtxError for error, qtxTrace for every other level.
    static OutputFunction getOutputFunction(ELogLevel eLevel);

    // Each is true when the trace call queued or dropped the event, false
    // when it failed (silenced, channel closed, text refused) or the scope is
    // null.
    static bool qtxTrace(const QtxScope* pScope, const std::string& text);
    static bool qtxWarn(const QtxScope* pScope, const std::string& text);
    static bool qtxError(const QtxScope* pScope, const std::string& text);

    // The library's log object (scribe::log).
    static Log<QtxBackend>& getLog();
};

} // namespace scribe

#endif
