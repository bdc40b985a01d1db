#ifndef THMI_NODE_ALLOCATOR_H
#define THMI_NODE_ALLOCATOR_H
// THmiNodeAllocator: a standard allocator that takes single nodes from a
// CHmiNodeCache and gives them back there; arrays (a hash table's buckets)
// come from operator new as usual. Containers sharing one cache must be
// changed under one lock (the cache is not thread-safe).
#include "CHmiNodeCache.h"

#include <cstddef>
#include <new>

template <typename T>
class THmiNodeAllocator {
public:
    typedef T value_type;

    explicit THmiNodeAllocator(CHmiNodeCache* pCache) noexcept : m_pCache(pCache) {}
    template <typename U>
    THmiNodeAllocator(const THmiNodeAllocator<U>& other) noexcept : m_pCache(other.cache())
    {
    }

    T* allocate(std::size_t n)
    {
        if (n == 1) {
            return static_cast<T*>(m_pCache->take(sizeof(T)));
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n == 1) {
            m_pCache->give(p, sizeof(T));
        } else {
            ::operator delete(p);
        }
    }
    CHmiNodeCache* cache() const noexcept { return m_pCache; }

    template <typename U>
    bool operator==(const THmiNodeAllocator<U>& other) const noexcept
    {
        return m_pCache == other.cache();
    }
    template <typename U>
    bool operator!=(const THmiNodeAllocator<U>& other) const noexcept
    {
        return m_pCache != other.cache();
    }

private:
    CHmiNodeCache* m_pCache;
};

#endif
