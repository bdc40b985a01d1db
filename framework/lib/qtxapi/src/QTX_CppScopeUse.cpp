/*
 * Brackets a scope: construction reports entry and destruction reports exit, each only if that bit
 * of the scope's current level is set.
 */
#include "QTX_CppScopeUse.h"

#include "QTX_internal.h"

QTX_CppScopeUse::QTX_CppScopeUse(const tagQTX_ScopeEntry* entry) : m_pEntry(entry) {
  if (qtx::loadByte(&m_pEntry->ucLevel) & QTX_LVL_ENTRY) QTX_entry(m_pEntry);
}

QTX_CppScopeUse::~QTX_CppScopeUse() {
  if (qtx::loadByte(&m_pEntry->ucLevel) & QTX_LVL_EXIT) QTX_exit(m_pEntry);
}
