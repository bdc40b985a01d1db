// Debug allocator: malloc-compatible, counts calls.
#include "HmiDebugAlloc.h"

#include <atomic>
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
