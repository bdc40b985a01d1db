#ifndef SCRIBE_SCOPE_H
#define SCRIBE_SCOPE_H
// Scope: a log scope's filter and name. The default scope has min level debug,
// the prefix flag and the name "scribe::Scope".
#include "LogLevelFilter.h"

#include <string>

namespace scribe {

class Scope {
public:
    Scope() : m_filter(eLogDebug, LOG_FLAG_PREFIX), m_name("scribe::Scope") {}
    Scope(const std::string& name, const LogLevelFilter& filter) : m_filter(filter), m_name(name) {}
    virtual ~Scope() {}

    const std::string& getName() const { return m_name; }
    const LogLevelFilter& getFilter() const { return m_filter; }
    LogLevelFilter& getFilter() { return m_filter; }
    ELogLevel getMinLevel() const { return m_filter.getMinLevel(); }
    void setMinLevel(ELogLevel eLevel) { m_filter.setMinLevel(eLevel); }
    uint32_t getFlags() const { return m_filter.getFlags(); }

private:
    LogLevelFilter m_filter;
    std::string m_name;
};

} // namespace scribe

#endif
