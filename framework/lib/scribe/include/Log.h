#ifndef SCRIBE_LOG_H
#define SCRIBE_LOG_H
// Log<TBackend>: the log object. Every thread writes through its own output
// stream (a LogOStream over the thread's current stream buffer), created at
// the thread's first getStream. A scope use (ScopeUse.h) installs its own
// buffer for the duration of a call; getStream then prepares the stream for
// a line of the requested level on that buffer's scope.
//
// Write a line as
//     log.info() << "value " << n << std::endl;
// A line below the min level of the current buffer's scope is discarded up
// to the next getStream; when the back end cannot send a line the stream
// goes bad and the rest of that statement is discarded.
//
// Threads: the thread table has one mutex, taken only at a thread's first
// getStream and when the thread ends; afterwards each thread uses its own
// stream and buffers without locking. A thread's stream and default buffer
// are released when the thread ends.
//
// getStream tests the level inline: a line below the min level costs a read
// of the thread's cache entry, one compare, and no call.
#include "ELogLevel.h"
#include "LogLevelFilter.h"
#include "LogOStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace scribe {

namespace detail {
// What the inline level test reads: the calling thread's stream and the
// filter of its current buffer's scope (null for a buffer without scope).
struct LogThreadHot {
    LogOStream* pStream;
    const LogLevelFilter* pFilter;
};
// The calling thread's stream data of the log it used last: the serial
// number of the log, the data's LogThreadHot and the data itself.
// Initial-exec: one load relative to the thread pointer.
struct LogThreadCache {
    uint64_t nSerial;
    LogThreadHot* pHot;
    void* pData;
};
extern __thread __attribute__((tls_model("initial-exec"))) LogThreadCache t_logCache;
} // namespace detail

template <class TBackend>
class Log {
public:
    typedef typename TBackend::Scope_t Scope_t;
    typedef typename TBackend::StreamBuf_t StreamBuf_t;

    // Creates the log scope of the per-thread stream data (during static
    // initialisation for the library's own log object).
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // The calling thread's stream, prepared for a line of that level.
    LogOStream& getStream(ELogLevel eLevel)
    {
        const detail::LogThreadCache& cache = detail::t_logCache;
        if (cache.nSerial == m_nSerial && cache.pHot->pFilter != nullptr && !cache.pHot->pFilter->passes(eLevel)) {
            LogOStream& stream = *cache.pHot->pStream;
            if ((stream.rdstate() & std::ios_base::badbit) == 0) {
                stream.setstate(std::ios_base::badbit);
            }
            return stream;
        }
        return prepareStream(eLevel);
    }
    LogOStream& verbose() { return getStream(eLogVerbose); }
    LogOStream& debug() { return getStream(eLogDebug); }
    LogOStream& info() { return getStream(eLogInfo); }
    LogOStream& msg() { return getStream(eLogMsg); }
    LogOStream& warn() { return getStream(eLogWarn); }
    LogOStream& error() { return getStream(eLogError); }
    LogOStream& fatal() { return getStream(eLogFatal); }

    // The calling thread's current stream buffer.
    StreamBuf_t* getStreamBuf();
    // Installs a buffer for the calling thread's stream; the previous one.
    StreamBuf_t* setStreamBuf(StreamBuf_t* pBuf);
    // Sets the min level of the current buffer's scope, then syncs the buffer.
    void setMinLevel(ELogLevel eLevel);

    // Threads that hold stream data in this log right now.
    size_t getThreadCount() const;

    struct Impl;

private:
    struct ThreadData;
    ThreadData& threadData();
    // getStream for a line that passes (or a thread not yet cached).
    LogOStream& prepareStream(ELogLevel eLevel);

    std::shared_ptr<Impl> m_pImpl;
    uint64_t m_nSerial;
};

} // namespace scribe

#endif
