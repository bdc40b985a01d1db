// A process of its own for the event pool tests: events made and released
// after a thread's lists went to the depot, on a worker thread in the
// destructor of a thread-local made before the thread's first event, and on
// the main thread in a static destructor at exit. Prints one line per case,
//   "thread: shared=N broken=N live=N left=N"
//   "static: shared=N broken=N live=N"
// (blocks handed out to two living events, events whose payload changed,
// allocator blocks still live after the events were released, allocator
// blocks still live after the thread ended and trim()) and exits with 0.
#include "CHmiEventPool.h"
#include "CSizedTestEvent.h"
#include "HmiDebugAlloc.h"

#include <algorithm>
#include <cstdio>
#include <thread>

typedef evltest::CSizedTestEvent<100> CLateEvent;
template <> const CHmiClassInfo CLateEvent::CLASSINFO("CLateEvent");
template <> const unsigned short CLateEvent::EVENTGROUP = CHmiDispatchInfo::registerEventGroupID("CLateEvent");

namespace {
struct SLateResult {
    int nShared;
    int nBroken;
    long long nLive;
};

// Events of one size alive at once, more than a thread's list and a batch of
// the depot hold: no two may share a block and each keeps its payload. They
// are released again; their blocks must all go back to the allocator.
SLateResult makeAndReleaseLate()
{
    const int kLate = 200;
    const long long nLiveBefore = HmiDebugAllocStats().nLive;
    CLateEvent* events[kLate];
    for (int i = 0; i < kLate; ++i) {
        events[i] = CLateEvent::create();
        events[i]->fill(static_cast<unsigned char>(i));
    }
    SLateResult r = {0, 0, 0};
    for (int i = 0; i < kLate; ++i) {
        if (!events[i]->filledWith(static_cast<unsigned char>(i))) {
            ++r.nBroken;
        }
    }
    CLateEvent* sorted[kLate];
    std::copy(events, events + kLate, sorted);
    std::sort(sorted, sorted + kLate);
    for (int i = 1; i < kLate; ++i) {
        if (sorted[i] == sorted[i - 1]) {
            ++r.nShared;
        }
    }
    for (CLateEvent* p : events) {
        p->addRefCount();
        p->remRefCount();
    }
    r.nLive = HmiDebugAllocStats().nLive - nLiveBefore;
    return r;
}

// Leaves blocks in the calling thread's list: events alive at once, then
// released.
void fillLists()
{
    CLateEvent* events[40];
    for (CLateEvent*& p : events) {
        p = CLateEvent::create();
    }
    for (CLateEvent* p : events) {
        p->addRefCount();
        p->remRefCount();
    }
}

SLateResult g_ThreadResult = {-1, -1, -1};

// Made before the thread's first event, so destroyed after its lists.
struct SThreadLateUser {
    ~SThreadLateUser() { g_ThreadResult = makeAndReleaseLate(); }
};

// Destroyed after the main thread's lists (thread-locals go before statics).
struct SStaticLateUser {
    ~SStaticLateUser()
    {
        const SLateResult r = makeAndReleaseLate();
        printf("static: shared=%d broken=%d live=%lld\n", r.nShared, r.nBroken, r.nLive);
        fflush(stdout);
    }
} g_StaticLateUser;
} // namespace

int main()
{
    CHmiEventPool::trim();
    const long long nLiveBefore = HmiDebugAllocStats().nLive;
    std::thread worker([] {
        static thread_local SThreadLateUser t_user;
        (void)t_user;
        fillLists();
    });
    worker.join();
    CHmiEventPool::trim();
    printf("thread: shared=%d broken=%d live=%lld left=%lld\n", g_ThreadResult.nShared, g_ThreadResult.nBroken,
           g_ThreadResult.nLive, HmiDebugAllocStats().nLive - nLiveBefore);
    fflush(stdout);
    fillLists();
    return 0;
}
