#ifndef VOXDEFS_VOX_LOG_H
#define VOXDEFS_VOX_LOG_H
// Log streams of the speech types: each class logs on its own scope, each
// method with its own prefix ("[Speech::Slot::addValue] ").
//
//   static scribe::QtxScope* const s_pScope = VOX_LOG_SCOPE(Speech::Slot);
//   void Slot::addValue(...) { VOX_LOG_USE(Speech::Slot, s_pScope); scribe::log.debug() << ...; }
#include "Scribe.h"
#include "HmiStringUtils.h"
#include "THmiString.h"

#include <string>
#include <typeinfo>

#define VOX_LOG_SCOPE(Type) scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Type), HMI_SOURCE_PATH)

#define VOX_LOG_USE(Type, pScope)                                                                     \
    static const std::string s_voxPrefix = scribe::createLogPrefix(typeid(Type), __func__, HMI_SOURCE_PATH); \
    scribe::ScopeUse<scribe::QtxBackend> voxScopeUse(pScope, s_voxPrefix)

namespace Speech {
namespace detail {

// A 16-bit text as the base library narrows it for output (Latin-1; other
// characters become '?').
inline std::string narrow(const THmiString<unsigned short>& text)
{
    return toAsciiString(text).str();
}

// A 16-bit text made of the bytes of an 8-bit one.
inline THmiString<unsigned short> widen(const char* text)
{
    return toUnicodeString(text);
}

} // namespace detail
} // namespace Speech

#endif
