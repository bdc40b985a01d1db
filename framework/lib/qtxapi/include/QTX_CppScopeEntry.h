// A trace scope of static storage duration: registers itself at construction.
#ifndef QTX_CPPSCOPEENTRY_H
#define QTX_CPPSCOPEENTRY_H

#include "QTX_api.h"

class QTX_EXPORT QTX_CppScopeEntry : public tagQTX_ScopeEntry {
public:
  // The name is not copied: it must live as long as the entry.
  QTX_CppScopeEntry(const char* name, unsigned char level);
};

#endif
