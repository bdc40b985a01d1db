#ifndef SCRIBE_CACHEENTRY_H
#define SCRIBE_CACHEENTRY_H
// CacheEntry<T>: a value the scope cache keeps for the life of the process.
namespace scribe {

template <class T>
class CacheEntry : public T {
public:
    using T::T;
};

} // namespace scribe

#endif
