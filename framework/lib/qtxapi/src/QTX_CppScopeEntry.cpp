/*
 * Initialises a scope registry entry with its starting level and no callback or description, then
 * registers it under its name.
 */
#include "QTX_CppScopeEntry.h"

QTX_CppScopeEntry::QTX_CppScopeEntry(const char* name, unsigned char level) {
  uiId = 0;
  pszName = name;
  pLeft = nullptr;
  pRight = nullptr;
  usHeight = 0;
  usType = QTX_TYPE_SCOPE;
  pfnCallback = nullptr;
  ucLevel = level;
  pszDescription = nullptr;
  QTX_registerEntry(this, name);
}
