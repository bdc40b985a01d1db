// A callback offered to the trace tool; registers itself at construction.
#ifndef QTX_CPPCALLBACKENTRY_H
#define QTX_CPPCALLBACKENTRY_H

#include "QTX_api.h"

class QTX_EXPORT QTX_CppCallbackEntry : public tagQTX_ScopeEntry {
public:
  // Name and description are not copied: they must live as long as the entry.
  QTX_CppCallbackEntry(const char* name, QTX_CallbackFn fn, const char* description);
};

#endif
