/*
 * Initialises a callback registry entry with a zeroed id, links and height and its function and
 * description, then registers it under its name.
 */
#include "QTX_CppCallbackEntry.h"

QTX_CppCallbackEntry::QTX_CppCallbackEntry(const char* name, QTX_CallbackFn fn,
                                           const char* description) {
  uiId = 0;
  pszName = name;
  pLeft = nullptr;
  pRight = nullptr;
  usHeight = 0;
  usType = QTX_TYPE_CALLBACK;
  pfnCallback = fn;
  pszDescription = description;
  QTX_registerEntry(this, name);
}
