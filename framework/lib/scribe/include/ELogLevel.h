#ifndef SCRIBE_ELOGLEVEL_H
#define SCRIBE_ELOGLEVEL_H
// ELogLevel: the level of a log line, one byte. A line passes a scope when its
// level is at least the scope's min level.

namespace scribe {

enum ELogLevel : unsigned char {
    eLogVerbose = 32,
    eLogDebug = 64,
    eLogInfo = 96,
    eLogMsg = 96, // the same level as info
    eLogWarn = 128,
    eLogError = 160,
    eLogFatal = 192
};

} // namespace scribe

#endif
