// The library's log object and level streams. The log object comes first:
// its constructor creates the scope of the per-thread stream data.
#include "Scribe.h"

namespace scribe {

Log<QtxBackend> log;

const LogStream<QtxBackend, eLogVerbose> verbose(&log);
const LogStream<QtxBackend, eLogDebug> debug(&log);
const LogStream<QtxBackend, eLogInfo> info(&log);
const LogStream<QtxBackend, eLogMsg> msg(&log);
const LogStream<QtxBackend, eLogWarn> warn(&log);
const LogStream<QtxBackend, eLogError> error(&log);
const LogStream<QtxBackend, eLogFatal> fatal(&log);

} // namespace scribe
