#ifndef SCRIBE_SCOPECACHE_H
#define SCRIBE_SCOPECACHE_H
// ScopeCache<TBackend>: the process-wide table of log scopes, one per type,
// found by the type's mangled name and created on first request. Scopes are
// never removed. The first request for a type names its scope:
//   - the demangled type name without template parameters;
//   - if it has no namespace, the module name of the file in front of it
//     (framework/lib/evloop/CHmiDispatcher gives "evloop::");
//   - every "_" turned into "-", then every "::" into "_".
// A new scope has min level info and logs entry, exit and prefixes.
//
// Each source file creates its class's scope at load:
//     static QtxScope* s_pScope = ScopeCache<QtxBackend>::get(typeid(CFoo), __FILE__);
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>

namespace scribe {

template <class T>
class CacheEntry;

template <class TBackend>
class ScopeCache {
public:
    typedef typename TBackend::Scope_t Scope_t;

    // The type's scope, holding the table's mutex.
    static Scope_t* get(const std::type_info& type, const char* file);
    static Scope_t* get(const std::type_info& type) { return get(type, ""); }
    // The same without the mutex: only for static initialisation.
    static Scope_t* unsafeGet(const std::type_info& type, const char* file);
    static Scope_t* unsafeGet(const std::type_info& type) { return unsafeGet(type, ""); }

private:
    static std::unordered_map<std::string, CacheEntry<Scope_t>*>& scopes();
    static std::mutex& mapMutex();
};

} // namespace scribe

#endif
