// Brackets a function with entry and exit events of its scope.
#ifndef QTX_CPPSCOPEUSE_H
#define QTX_CPPSCOPEUSE_H

#include "QTX_api.h"

class QTX_EXPORT QTX_CppScopeUse {
public:
  explicit QTX_CppScopeUse(const tagQTX_ScopeEntry* entry);
  ~QTX_CppScopeUse();
  QTX_CppScopeUse(const QTX_CppScopeUse&) = delete;
  QTX_CppScopeUse& operator=(const QTX_CppScopeUse&) = delete;

private:
  const tagQTX_ScopeEntry* m_pEntry;
};

#endif
