#ifndef SCRIBE_LOGLEVELFILTER_H
#define SCRIBE_LOGLEVELFILTER_H
// LogLevelFilter: a scope's min level and its option flags.
//
// The min level is one byte that any thread may read while another changes
// it (setMinLevel through the log object): it is read and written with
// relaxed atomic byte accesses, which cost what a plain byte access costs.
#include "ELogLevel.h"

#include <atomic>
#include <cstdint>

namespace scribe {

// Option flags of a scope.
enum : uint32_t {
    LOG_FLAG_ENTRY = 0x10000,  // a scope use logs "Entry." (min level at most debug)
    LOG_FLAG_EXIT = 0x20000,   // a scope use logs "Exit." (min level at most debug)
    LOG_FLAG_PREFIX = 0x40000, // every line of a stream buffer starts with its prefix
    LOG_FLAGS_ALL = LOG_FLAG_ENTRY | LOG_FLAG_EXIT | LOG_FLAG_PREFIX
};

class LogLevelFilter {
public:
    LogLevelFilter(ELogLevel eMinLevel, uint32_t nFlags) : m_eMinLevel(eMinLevel), m_nFlags(nFlags) {}
    LogLevelFilter(const LogLevelFilter& other) : m_eMinLevel(other.getMinLevel()), m_nFlags(other.m_nFlags) {}
    LogLevelFilter& operator=(const LogLevelFilter& other)
    {
        setMinLevel(other.getMinLevel());
        m_nFlags = other.m_nFlags;
        return *this;
    }

    ELogLevel getMinLevel() const { return m_eMinLevel.load(std::memory_order_relaxed); }
    void setMinLevel(ELogLevel eLevel) { m_eMinLevel.store(eLevel, std::memory_order_relaxed); }
    uint32_t getFlags() const { return m_nFlags; }
    bool hasFlag(uint32_t nFlag) const { return (m_nFlags & nFlag) != 0; }
    // True when a line of this level passes.
    bool passes(ELogLevel eLevel) const { return static_cast<unsigned char>(eLevel) >= getMinLevel(); }

private:
    std::atomic<ELogLevel> m_eMinLevel;
    uint32_t m_nFlags;
};

} // namespace scribe

#endif
