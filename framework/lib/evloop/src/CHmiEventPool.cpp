#include "CHmiEventPool.h"

#include "HmiDebugAlloc.h"

#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define EVL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define EVL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define EVL_POISON(p, n) ((void)(p), (void)(n))
#define EVL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
const size_t kStep = 16;
const unsigned int kClasses = CHmiEventPool::kMaxPooled / kStep;

unsigned int classOf(size_t nSize)
{
    return static_cast<unsigned int>((nSize + kStep - 1) / kStep) - 1;
}

size_t blockSize(unsigned int nClass)
{
    return (nClass + 1) * kStep;
}

// Blocks in the pool are poisoned for the address sanitizer: a use of a
// released event is still reported.
void keep(void* p, unsigned int nClass)
{
    EVL_POISON(p, blockSize(nClass));
    (void)nClass;
}

void* hand(void* p, unsigned int nClass)
{
    EVL_UNPOISON(p, blockSize(nClass));
    (void)nClass;
    return p;
}

// The process-wide depot: constant-initialised, usable before any static
// constructor and after the library's static destructors (then it is closed
// and passes every block on to the allocator).
struct SDepot {
    std::mutex mutex;
    bool bClosed;
    unsigned int nCount[kClasses];
    void* pBlocks[kClasses][CHmiEventPool::kDepotBlocks];
};
SDepot g_Depot{};

// Moves up to n blocks of a class into pOut; returns how many.
unsigned int takeFromDepot(unsigned int nClass, void** pOut, unsigned int n)
{
    std::lock_guard<std::mutex> lock(g_Depot.mutex);
    unsigned int& nCount = g_Depot.nCount[nClass];
    unsigned int nTaken = 0;
    while (nTaken < n && nCount != 0) {
        pOut[nTaken++] = g_Depot.pBlocks[nClass][--nCount];
    }
    return nTaken;
}

// Hands n blocks of a class to the depot; what it cannot keep goes back to
// the allocator.
void giveToDepot(unsigned int nClass, void* const* pIn, unsigned int n)
{
    unsigned int nKept = 0;
    {
        std::lock_guard<std::mutex> lock(g_Depot.mutex);
        unsigned int& nCount = g_Depot.nCount[nClass];
        if (!g_Depot.bClosed) {
            while (nKept < n && nCount < CHmiEventPool::kDepotBlocks) {
                g_Depot.pBlocks[nClass][nCount++] = pIn[nKept++];
            }
        }
    }
    for (unsigned int i = nKept; i < n; ++i) {
        HmiDebugDeallocate(hand(pIn[i], nClass));
    }
}

void drainDepot(bool bClose)
{
    for (unsigned int c = 0; c < kClasses; ++c) {
        void* pBlocks[CHmiEventPool::kBatch];
        unsigned int n = 0;
        while ((n = takeFromDepot(c, pBlocks, CHmiEventPool::kBatch)) != 0) {
            for (unsigned int i = 0; i < n; ++i) {
                HmiDebugDeallocate(hand(pBlocks[i], c));
            }
        }
    }
    if (bClose) {
        std::lock_guard<std::mutex> lock(g_Depot.mutex);
        g_Depot.bClosed = true;
    }
}

// Empties the depot when the library is unloaded.
struct SDepotCloser {
    ~SDepotCloser() { drainDepot(true); }
} g_DepotCloser;

// Set when the calling thread's lists have been handed to the depot. A
// thread-local of its own with a trivial destructor: it outlives the lists
// (its storage lasts until the thread is gone), so events made or released
// in later thread-local destructors, or in static destructors on the main
// thread at exit, see it. The lists object is never read after its
// destructor ran.
thread_local bool t_bListsGone = false;

// A thread's own lists; handed to the depot when the thread ends.
struct SThreadLists {
    unsigned int nCount[kClasses];
    void* pBlocks[kClasses][CHmiEventPool::kThreadBlocks];

    void flush()
    {
        for (unsigned int c = 0; c < kClasses; ++c) {
            if (nCount[c] != 0) {
                giveToDepot(c, pBlocks[c], nCount[c]);
                nCount[c] = 0;
            }
        }
    }
    ~SThreadLists()
    {
        t_bListsGone = true;
        flush();
    }
};

// The lists of the calling thread, or null once they have been handed over
// (the thread is ending): its blocks then come from and go straight back to
// the allocator.
SThreadLists* threadLists()
{
    if (t_bListsGone) {
        return nullptr;
    }
    static thread_local SThreadLists t_Lists{};
    return &t_Lists;
}
}

void* CHmiEventPool::allocate(size_t nSize)
{
    if (nSize == 0 || nSize > kMaxPooled) {
        return HmiDebugAllocate(nSize == 0 ? 1 : nSize);
    }
    const unsigned int nClass = classOf(nSize);
    SThreadLists* pLists = threadLists();
    if (pLists != nullptr) {
        unsigned int& nCount = pLists->nCount[nClass];
        if (nCount == 0) {
            nCount = takeFromDepot(nClass, pLists->pBlocks[nClass], kBatch);
        }
        if (nCount != 0) {
            return hand(pLists->pBlocks[nClass][--nCount], nClass);
        }
    }
    return HmiDebugAllocate(blockSize(nClass));
}

void CHmiEventPool::release(void* p, size_t nSize)
{
    if (p == nullptr) {
        return;
    }
    if (nSize == 0 || nSize > kMaxPooled) {
        HmiDebugDeallocate(p);
        return;
    }
    const unsigned int nClass = classOf(nSize);
    SThreadLists* pLists = threadLists();
    if (pLists == nullptr) {
        HmiDebugDeallocate(p);
        return;
    }
    keep(p, nClass);
    unsigned int& nCount = pLists->nCount[nClass];
    if (nCount == kThreadBlocks) {
        // The oldest kBatch go to the depot; the newest (warm) stay.
        giveToDepot(nClass, pLists->pBlocks[nClass], kBatch);
        for (unsigned int i = kBatch; i < kThreadBlocks; ++i) {
            pLists->pBlocks[nClass][i - kBatch] = pLists->pBlocks[nClass][i];
        }
        nCount = kThreadBlocks - kBatch;
    }
    pLists->pBlocks[nClass][nCount++] = p;
}

void CHmiEventPool::trim()
{
    SThreadLists* pLists = threadLists();
    if (pLists != nullptr) {
        pLists->flush();
    }
    drainDepot(false);
}

size_t CHmiEventPool::depotBlocks()
{
    std::lock_guard<std::mutex> lock(g_Depot.mutex);
    size_t n = 0;
    for (unsigned int c = 0; c < kClasses; ++c) {
        n += g_Depot.nCount[c];
    }
    return n;
}
