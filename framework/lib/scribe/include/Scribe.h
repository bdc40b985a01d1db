#ifndef SCRIBE_SCRIBE_H
#define SCRIBE_SCRIBE_H
// Scoped log streams: everything a logging source file includes, and the
// library's log object and level streams.
//
//   scribe::log.warn() << "lost " << n << " frames" << std::endl;
//   scribe::info("speaking %s", name);
#include "CacheEntry.h"
#include "CharArrayWrapper.h"
#include "ELogLevel.h"
#include "Log.h"
#include "LogLevelFilter.h"
#include "LogManipulators.h"
#include "LogNames.h"
#include "LogOStream.h"
#include "LogStream.h"
#include "QtxBackend.h"
#include "QtxScope.h"
#include "Scope.h"
#include "ScopeCache.h"
#include "ScopeUse.h"
#include "StreamBuf.h"

namespace scribe {

// The one log object of the process, made by the library's static
// initialisation; the level streams below write through it.
extern Log<QtxBackend> log;

extern const LogStream<QtxBackend, eLogVerbose> verbose;
extern const LogStream<QtxBackend, eLogDebug> debug;
extern const LogStream<QtxBackend, eLogInfo> info;
extern const LogStream<QtxBackend, eLogMsg> msg;
extern const LogStream<QtxBackend, eLogWarn> warn;
extern const LogStream<QtxBackend, eLogError> error;
extern const LogStream<QtxBackend, eLogFatal> fatal;

} // namespace scribe

#endif
