#ifndef SCRIBE_QTXSCOPE_H
#define SCRIBE_QTXSCOPE_H
// QtxScope: a log scope that is also a trace entry of the trace client, so
// its lines reach the trace agent as trace, warning or error events of that
// entry. The entry is registered under the wrapper's copy of the name (the
// wrapper is the earlier base, so the characters exist by then) with the
// level mask getQtxLogLevelFilter() gives at construction. A QtxScope lives
// as long as the trace registry may reach it: create it once (ScopeCache)
// and never destroy it.
#include "CharArrayWrapper.h"
#include "QTX_CppScopeEntry.h"
#include "Scope.h"

namespace scribe {

class QtxScope : public Scope, public CharArrayWrapper<256>, public QTX_CppScopeEntry {
public:
    QtxScope();
    QtxScope(const std::string& name, const LogLevelFilter& filter);

    // The trace entry's level mask for the current filter: 0x34 up to info,
    // 0x30 up to warn, 0x10 up to error, 0 above; entry (0x01) and exit
    // (0x02) bits with their flags when the min level is at most debug.
    unsigned char getQtxLogLevelFilter() const;

    // The trace entry of this scope.
    const tagQTX_ScopeEntry* getEntry() const { return this; }
};

} // namespace scribe

#endif
