/*
 * Caches one scope per type for a backend, keyed by the type's raw type_info name. The map and its
 * mutex live on the heap until the process ends. get takes the lock and calls unsafeGet, which
 * returns the cached scope or builds a new one named from the demangled type and the file's
 * module.
 */
#include "ScopeCache.h"

#include "CacheEntry.h"
#include "LogNames.h"
#include "QtxBackend.h"

#include <boost/algorithm/string/replace.hpp>

namespace scribe {

template <class TBackend>
std::unordered_map<std::string, CacheEntry<typename TBackend::Scope_t>*>& ScopeCache<TBackend>::scopes()
{
    // Made at the first request, which may come from another library's static
    // initialisation; never destroyed, because trace entries in it stay
    // registered with the trace client until the process ends.
    static auto* s_pScopes = new std::unordered_map<std::string, CacheEntry<Scope_t>*>(11);
    return *s_pScopes;
}

template <class TBackend>
std::mutex& ScopeCache<TBackend>::mapMutex()
{
    static auto* s_pMutex = new std::mutex;
    return *s_pMutex;
}

template <class TBackend>
typename ScopeCache<TBackend>::Scope_t* ScopeCache<TBackend>::get(const std::type_info& type, const char* file)
{
    // Holds the lock across both the lookup and the insert, so threads asking for one new type all
    // get the same scope.
    std::lock_guard<std::mutex> lock(mapMutex());
    return unsafeGet(type, file);
}

template <class TBackend>
typename ScopeCache<TBackend>::Scope_t* ScopeCache<TBackend>::unsafeGet(const std::type_info& type,
                                                                       const char* file)
{
    auto& map = scopes();
    // Keyed by type alone: a later request's file is ignored, so the first caller's file decides
    // the name.
    const std::string key = type.name();
    const auto it = map.find(key);
    if (it != map.end()) {
        return it->second;
    }
    std::string name = getDemangledName(type);
    if (name.find("::") == std::string::npos) {
        // A null file counts as an empty path, which yields no module.
        name = getHmiModuleName(file != nullptr ? file : "") + name;
    }
    // Underscores become dashes before "::" becomes "_": voxdefs::SDC_Params turns into
    // voxdefs_SDC-Params.
    boost::algorithm::replace_all(name, "_", "-");
    boost::algorithm::replace_all(name, "::", "_");
    // Each new cached scope starts at info with LOG_FLAGS_ALL and is never freed.
    auto* scope = new CacheEntry<Scope_t>(name, LogLevelFilter(eLogInfo, LOG_FLAGS_ALL));
    map.emplace(key, scope);
    return scope;
}

template class ScopeCache<QtxBackend>;

} // namespace scribe
