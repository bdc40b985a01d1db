#ifndef SCRIBE_LOGSTREAM_H
#define SCRIBE_LOGSTREAM_H
// LogStream<TBackend, L>: printf-style lines of level L, such as
//     scribe::msg("Value copied: %s", text);
// The text is formatted into 256 bytes (at most 255 characters) and written
// with a line end to the stream that getStream(L) returns. A line below the
// min level is not formatted at all.
#include "ELogLevel.h"
#include "Log.h"

#include <cstdarg>
#include <cstdio>

namespace scribe {

template <class TBackend, ELogLevel L>
class LogStream {
public:
    explicit LogStream(Log<TBackend>* pLog) : m_pLog(pLog) {}

    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        LogOStream& stream = m_pLog->getStream(L);
        if (!stream.good() || format == nullptr) {
            return;
        }
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        stream << text << std::endl;
    }

private:
    Log<TBackend>* m_pLog;
};

} // namespace scribe

#endif
