/*
 * Builds scopes that are also trace entries. The name is copied into a fixed-size wrapper, and the
 * wrapper's characters are handed to the trace entry together with a level mask taken from the
 * filter when the scope is made.
 */
#include "QtxScope.h"

namespace scribe {

namespace {

// Each higher min-level range keeps fewer kinds: trace, warning and error, then warning and error,
// then error, then none. Entry and exit bits also need a min level at or below debug plus their
// own flag.
unsigned char levelMask(const LogLevelFilter& filter)
{
    const unsigned int m = filter.getMinLevel();
    unsigned char mask = 0;
    if (m <= eLogInfo) {
        mask = QTX_LVL_TRACE | QTX_LVL_ERROR | QTX_LVL_WARNING;
    } else if (m <= eLogWarn) {
        mask = QTX_LVL_ERROR | QTX_LVL_WARNING;
    } else if (m <= eLogError) {
        mask = QTX_LVL_ERROR;
    }
    if (m <= eLogDebug && filter.hasFlag(LOG_FLAG_ENTRY)) {
        mask |= QTX_LVL_ENTRY;
    }
    if (m <= eLogDebug && filter.hasFlag(LOG_FLAG_EXIT)) {
        mask |= QTX_LVL_EXIT;
    }
    return mask;
}

} // namespace

QtxScope::QtxScope()
    : Scope(), CharArrayWrapper<256>(getName()), QTX_CppScopeEntry(c_str(), levelMask(getFilter()))
{
}

QtxScope::QtxScope(const std::string& name, const LogLevelFilter& filter)
    : Scope(name, filter), CharArrayWrapper<256>(name), QTX_CppScopeEntry(c_str(), levelMask(filter))
{
}

unsigned char QtxScope::getQtxLogLevelFilter() const
{
    return levelMask(getFilter());
}

} // namespace scribe
