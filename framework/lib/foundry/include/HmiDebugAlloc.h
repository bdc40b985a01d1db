#ifndef HMI_DEBUG_ALLOC_H
#define HMI_DEBUG_ALLOC_H
// The base library's debug allocator.
//
// HmiDebugAllocate/HmiDebugDeallocate are malloc-compatible: a block carries no
// private header, so memory that was allocated with malloc or with the default
// operator new before a library routing its allocation operators here was
// loaded may be freed through HmiDebugDeallocate, and the other way round. The
// allocator counts calls for diagnostics (the counts may run negative when
// foreign blocks are freed through it).
#include <cstddef>
#include <new>

void* HmiDebugAllocate(size_t size);
void HmiDebugDeallocate(void* p);
// A block of at least size bytes on an address that is a multiple of
// alignment (a power of two), for types aligned above what HmiDebugAllocate
// guarantees; given back through HmiDebugDeallocate and counted the same way.
void* HmiDebugAllocateAligned(size_t size, size_t alignment);

struct SHmiDebugAllocStats {
    long long nAllocations;   // calls to HmiDebugAllocate that returned memory
    long long nDeallocations; // calls to HmiDebugDeallocate with a non-null block
    long long nLive;          // allocations minus deallocations
};
SHmiDebugAllocStats HmiDebugAllocStats();

// Put HMI_ROUTE_GLOBAL_ALLOCATION() into exactly one source file of a library
// to route that library's global allocation operators to the debug allocator.
#define HMI_ROUTE_GLOBAL_ALLOCATION()                                                           \
    void* operator new(std::size_t n)                                                           \
    {                                                                                           \
        void* p = HmiDebugAllocate(n == 0 ? 1 : n);                                             \
        if (p == nullptr) {                                                                     \
            throw std::bad_alloc();                                                             \
        }                                                                                       \
        return p;                                                                               \
    }                                                                                           \
    void* operator new[](std::size_t n) { return ::operator new(n); }                           \
    void* operator new(std::size_t n, const std::nothrow_t&) noexcept                           \
    {                                                                                           \
        return HmiDebugAllocate(n == 0 ? 1 : n);                                                \
    }                                                                                           \
    void* operator new[](std::size_t n, const std::nothrow_t&) noexcept                         \
    {                                                                                           \
        return HmiDebugAllocate(n == 0 ? 1 : n);                                                \
    }                                                                                           \
    void operator delete(void* p) noexcept { HmiDebugDeallocate(p); }                           \
    void operator delete[](void* p) noexcept { HmiDebugDeallocate(p); }                         \
    void operator delete(void* p, std::size_t) noexcept { HmiDebugDeallocate(p); }              \
    void operator delete[](void* p, std::size_t) noexcept { HmiDebugDeallocate(p); }            \
    void operator delete(void* p, const std::nothrow_t&) noexcept { HmiDebugDeallocate(p); }    \
    void operator delete[](void* p, const std::nothrow_t&) noexcept { HmiDebugDeallocate(p); }

#endif
