// Debug allocator: malloc-compatible, counts calls.
#include "HmiDebugAlloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {
// On cache lines of their own: memory taken on one thread and given back on
// another (events between units) would otherwise make both threads write the
// same line on every call.
alignas(64) std::atomic<long long> g_nAlloc{0};
alignas(64) std::atomic<long long> g_nFree{0};
}

void* HmiDebugAllocate(size_t size)
{
    void* p = malloc(size);
    if (p != nullptr) {
        g_nAlloc.fetch_add(1, std::memory_order_relaxed);
    }
    return p;
}

void* HmiDebugAllocateAligned(size_t size, size_t alignment)
{
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    if ((alignment & (alignment - 1)) != 0 || size > SIZE_MAX - alignment) {
        return nullptr;
    }
    // aligned_alloc wants a size that is a multiple of the alignment.
    size = size == 0 ? alignment : (size + alignment - 1) & ~(alignment - 1);
    void* p = aligned_alloc(alignment, size);
    if (p != nullptr) {
        g_nAlloc.fetch_add(1, std::memory_order_relaxed);
    }
    return p;
}

void HmiDebugDeallocate(void* p)
{
    if (p != nullptr) {
        g_nFree.fetch_add(1, std::memory_order_relaxed);
        free(p);
    }
}

SHmiDebugAllocStats HmiDebugAllocStats()
{
    SHmiDebugAllocStats s;
    s.nAllocations = g_nAlloc.load(std::memory_order_relaxed);
    s.nDeallocations = g_nFree.load(std::memory_order_relaxed);
    s.nLive = s.nAllocations - s.nDeallocations;
    return s;
}
