// Event memory: the free lists in front of the allocator (CHmiEventPool) and
// the timer source's node cache.
#include "CHmiEvent.h"
#include "CHmiEventPool.h"
#include "CHmiMainDispatcher.h"
#include "CHmiNodeCache.h"
#include "CHmiTimerSource.h"
#include "CSizedTestEvent.h"
#include "CTestChildProcess.h"
#include "EvLoopTestSupport.h"
#include "HmiDebugAlloc.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using evltest::CTestUnit;

namespace {
// Events of three sizes: two pooled size classes and one above the largest.
typedef evltest::CSizedTestEvent<8> CSmallEvent;
typedef evltest::CSizedTestEvent<100> CMiddleEvent;
typedef evltest::CSizedTestEvent<400> CLargeEvent;
}

template <> const CHmiClassInfo CSmallEvent::CLASSINFO("CSmallEvent");
template <> const unsigned short CSmallEvent::EVENTGROUP = CHmiDispatchInfo::registerEventGroupID("CSmallEvent");
template <> const CHmiClassInfo CMiddleEvent::CLASSINFO("CMiddleEvent");
template <> const unsigned short CMiddleEvent::EVENTGROUP = CHmiDispatchInfo::registerEventGroupID("CMiddleEvent");
template <> const CHmiClassInfo CLargeEvent::CLASSINFO("CLargeEvent");
template <> const unsigned short CLargeEvent::EVENTGROUP = CHmiDispatchInfo::registerEventGroupID("CLargeEvent");

namespace {
CHmiEvent* makeSized(int nKind, unsigned char v)
{
    switch (nKind % 3) {
    case 0: {
        CSmallEvent* p = CSmallEvent::create();
        p->fill(v);
        return p;
    }
    case 1: {
        CMiddleEvent* p = CMiddleEvent::create();
        p->fill(v);
        return p;
    }
    default: {
        CLargeEvent* p = CLargeEvent::create();
        p->fill(v);
        return p;
    }
    }
}

bool intact(const CHmiEvent* p, int nKind, unsigned char v)
{
    switch (nKind % 3) {
    case 0:
        return static_cast<const CSmallEvent*>(p)->filledWith(v);
    case 1:
        return static_cast<const CMiddleEvent*>(p)->filledWith(v);
    default:
        return static_cast<const CLargeEvent*>(p)->filledWith(v);
    }
}

// Events handed from producers to one consumer thread that releases them,
// the way events travel between units.
struct SHandOver {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<CHmiEvent*, int>> q;
    int nProducersLeft = 0;
    int nBroken = 0;
};
}

TEST(EventPool, EventsReleasedOnAnotherThreadAreReusedIntactAndAllReturnAfterTrim)
{
    CHmiEventPool::trim();
    const long long nLiveBefore = HmiDebugAllocStats().nLive;
    int nBroken = 0;
    { // the test's own containers are gone before the count is compared
        SHandOver h;
        const int kProducers = 3;
        const int kCycles = 1000;
        h.nProducersLeft = kProducers;
        std::thread consumer([&h] {
            for (;;) {
                std::unique_lock<std::mutex> lock(h.m);
                h.cv.wait(lock, [&h] { return !h.q.empty() || h.nProducersLeft == 0; });
                if (h.q.empty()) {
                    return;
                }
                std::pair<CHmiEvent*, int> item = h.q.front();
                h.q.pop_front();
                lock.unlock();
                if (!intact(item.first, item.second, static_cast<unsigned char>(item.second))) {
                    ++h.nBroken;
                }
                item.first->addRefCount();
                item.first->remRefCount();
            }
        });
        std::vector<std::thread> producers;
        for (int t = 0; t < kProducers; ++t) {
            producers.emplace_back([&h, t] {
                // Each producer also keeps a few events of its own alive across
                // the cycles: reused blocks must never overlap a living event.
                std::vector<std::pair<CHmiEvent*, int>> own;
                for (int i = 0; i < kCycles; ++i) {
                    const int nKind = t + i;
                    CHmiEvent* p = makeSized(nKind, static_cast<unsigned char>(nKind));
                    if (i % 7 == 0) {
                        own.emplace_back(p, nKind);
                    } else {
                        std::lock_guard<std::mutex> lock(h.m);
                        h.q.emplace_back(p, nKind);
                        h.cv.notify_one();
                    }
                    if (own.size() > 5) {
                        EXPECT_TRUE(intact(own.front().first, own.front().second,
                                           static_cast<unsigned char>(own.front().second)));
                        own.front().first->deleteEvent();
                        own.erase(own.begin());
                    }
                }
                for (auto& item : own) {
                    EXPECT_TRUE(intact(item.first, item.second, static_cast<unsigned char>(item.second)));
                    item.first->deleteEvent();
                }
                std::lock_guard<std::mutex> lock(h.m);
                --h.nProducersLeft;
                h.cv.notify_one();
            });
    }
    for (std::thread& p : producers) {
        p.join();
    }
    consumer.join();
    nBroken = h.nBroken;
    }
    EXPECT_EQ(nBroken, 0);

    // Every thread's lists went to the depot when it ended; the depot keeps a
    // bounded number and trim gives everything back.
    EXPECT_LE(CHmiEventPool::depotBlocks(), size_t(CHmiEventPool::kDepotBlocks) * 12);
    CHmiEventPool::trim();
    EXPECT_EQ(CHmiEventPool::depotBlocks(), 0u);
    EXPECT_EQ(HmiDebugAllocStats().nLive, nLiveBefore);
}

TEST(EventPool, ThousandCreateAndReleaseCyclesTakeTheAllocatorOnlyOnce)
{
    CHmiEventPool::trim();
    const SHmiDebugAllocStats before = HmiDebugAllocStats();
    for (int i = 0; i < 1000; ++i) {
        CHmiEvent* p = makeSized(i % 2, 1); // pooled sizes only
        p->addRefCount();
        p->remRefCount();
    }
    const SHmiDebugAllocStats after = HmiDebugAllocStats();
    // One block per size class, taken once and then reused from this
    // thread's list (a little slack for other threads of the process).
    EXPECT_LE(after.nAllocations - before.nAllocations, 2 + 8);
    CHmiEventPool::trim();
    EXPECT_EQ(HmiDebugAllocStats().nLive, before.nLive);
}

TEST(EventPool, SizesOutsideThePooledRangeGoStraightToTheAllocator)
{
    struct SCase {
        size_t nSize;
        bool bPooled;
    };
    const SCase cases[] = {{1, true}, {16, true}, {17, true}, {CHmiEventPool::kMaxPooled, true},
                           {CHmiEventPool::kMaxPooled + 1, false}, {4096, false}};
    for (const SCase& c : cases) {
        CHmiEventPool::trim();
        void* p = CHmiEventPool::allocate(c.nSize);
        ASSERT_NE(p, nullptr) << c.nSize;
        memset(p, 0xA5, c.nSize);
        const long long nLive = HmiDebugAllocStats().nLive;
        CHmiEventPool::release(p, c.nSize);
        // A pooled block stays taken until trim; another goes back at once.
        EXPECT_EQ(HmiDebugAllocStats().nLive, c.bPooled ? nLive : nLive - 1) << c.nSize;
        CHmiEventPool::trim();
        EXPECT_EQ(HmiDebugAllocStats().nLive, nLive - 1) << c.nSize;
    }
}

TEST(EventPool, EventsMadeAfterAThreadsListsWentToTheDepotAreNeverHandedOutTwiceNorLeaked)
{
    // The peer makes and releases events in a thread-local destructor that
    // runs after its worker's lists were handed over, and in a static
    // destructor after the main thread's were, and then ends.
    std::string out;
    const int nExit = hmitest::CTestChildProcess::run({EVLOOP_EXIT_PEER}, hmitest::SChildOptions(), &out);
    EXPECT_EQ(nExit, 0) << out; // a block freed twice aborts the peer at exit
    EXPECT_NE(out.find("thread: shared=0 broken=0 live=0 left=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("static: shared=0 broken=0 live=0\n"), std::string::npos) << out;
}

namespace {
// Eight floats, aligned as an AVX register is.
typedef float TFloat8 __attribute__((vector_size(32), aligned(32)));
}

// Event classes aligned above the allocator's 16 bytes.
class alignas(64) CCacheLineTestEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CCacheLineTestEvent)
public:
    void initEvent() { fill(0); }
    void fill(unsigned char v) { memset(m_Payload, v, sizeof m_Payload); }
    bool filledWith(unsigned char v) const { return m_Payload[0] == v && m_Payload[sizeof m_Payload - 1] == v; }
    unsigned char m_Payload[40];
};
HMI_IMPLEMENT_EVENT(CCacheLineTestEvent)

class CVectorTestEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CVectorTestEvent)
public:
    void initEvent() { m_v = TFloat8{}; }
    void fill(unsigned char v) { m_v = TFloat8{} + static_cast<float>(v); }
    bool filledWith(unsigned char v) const { return m_v[0] == v && m_v[7] == v; }
    TFloat8 m_v;
};
HMI_IMPLEMENT_EVENT(CVectorTestEvent)

namespace {
// Events of T alive at once: each on an address of T's alignment, each
// keeping its payload; released, their memory is back at once.
template <class T>
void expectAlignedEvents(const char* pName)
{
    const long long nLive = HmiDebugAllocStats().nLive;
    const int kEvents = 64;
    T* events[kEvents];
    for (int i = 0; i < kEvents; ++i) {
        events[i] = T::create();
        events[i]->fill(static_cast<unsigned char>(i + 1));
    }
    int nMisaligned = 0;
    for (T* p : events) {
        nMisaligned += reinterpret_cast<uintptr_t>(p) % alignof(T) != 0 ? 1 : 0;
    }
    EXPECT_EQ(nMisaligned, 0) << pName << " aligned to " << alignof(T);
    for (int i = 0; i < kEvents; ++i) {
        EXPECT_TRUE(events[i]->filledWith(static_cast<unsigned char>(i + 1))) << pName << " " << i;
        events[i]->addRefCount();
        events[i]->remRefCount();
    }
    EXPECT_EQ(HmiDebugAllocStats().nLive, nLive) << pName;
}
}

TEST(EventPool, OverAlignedEventClassesGetMemoryOfTheirAlignment)
{
    static_assert(alignof(CCacheLineTestEvent) == 64, "a cache line");
    static_assert(alignof(CVectorTestEvent) == 32, "a 256-bit vector");
    expectAlignedEvents<CCacheLineTestEvent>("CCacheLineTestEvent");
    expectAlignedEvents<CVectorTestEvent>("CVectorTestEvent");
    // The nothrow form takes the same path.
    CCacheLineTestEvent* p = new (std::nothrow) CCacheLineTestEvent();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    delete p;
}

TEST(NodeCache, ThousandArmAndKillRoundsOfATimerSourceAllocateNothingAfterTheFirst)
{
    struct Sink : CDelegateTarget {
        void onTimer(unsigned int, unsigned int, unsigned short) {}
    } sink;
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    CHmiTimerSource source; // thread not started: entries only collect
    const int kTimers = 100;
    std::vector<int> ids(kTimers);
    auto round = [&] {
        for (int i = 0; i < kTimers; ++i) {
            ids[i] = source.addEntry(&unit, static_cast<CDelegateTarget*>(&sink),
                                     static_cast<IHmiTimer::TTimerMethod>(&Sink::onTimer), 60000 + i % 10, 0, 0);
        }
        for (int i = 0; i < kTimers; ++i) {
            EXPECT_TRUE(source.rmEntry(ids[i], nullptr, nullptr));
        }
    };
    round();
    const long long nAllocations = HmiDebugAllocStats().nAllocations;
    for (int r = 0; r < 1000; ++r) {
        round();
    }
    // Before the cache every arm took two nodes: 200,000 allocations here.
    EXPECT_LT(HmiDebugAllocStats().nAllocations - nAllocations, 100);
}

TEST(NodeCache, KeepsAtMostItsLimitAndGivesBackTheRest)
{
    const long long nLiveBefore = HmiDebugAllocStats().nLive;
    {
        CHmiNodeCache cache;
        std::vector<void*> nodes;
        const size_t kNodes = CHmiNodeCache::kMaxKept + 10;
        for (size_t i = 0; i < kNodes; ++i) {
            nodes.push_back(cache.take(48));
        }
        for (void* p : nodes) {
            cache.give(p, 48);
        }
        EXPECT_EQ(cache.kept(), CHmiNodeCache::kMaxKept);
        // Nodes of another size have lists of their own.
        void* p = cache.take(24);
        cache.give(p, 24);
        EXPECT_EQ(cache.kept(), CHmiNodeCache::kMaxKept + 1);
        // The last node kept comes first (the ten after it went back).
        void* pFirst = cache.take(48);
        EXPECT_EQ(pFirst, nodes[CHmiNodeCache::kMaxKept - 1]);
        cache.give(pFirst, 48);
    }
    EXPECT_EQ(HmiDebugAllocStats().nLive, nLiveBefore);
}
