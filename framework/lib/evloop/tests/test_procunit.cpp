// Processing units, the processing-unit functions and delegate auto-calls.
#include "CDelegateAutocallEvent.h"
#include "CHmiAliveEvent.h"
#include "CHmiKillEvent.h"
#include "EvLoopTestSupport.h"
#include "HmiDiagCapture.h"
#include "HmiTestWait.h"
#include "HmiTime.h"
#include "IHmiProcUnit.h"
#include "ModHost.h"
#include "TDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

using evltest::CProbeEvent;
using evltest::CTestUnit;
using hmitest::waitUntil;

namespace {
const unsigned short G = 0x4321;

// Counts the events of one group it receives on a unit's thread.
struct Counter : CDelegateTarget {
    void onEvent(const CHmiEvent* ev)
    {
        std::lock_guard<std::mutex> l(m);
        types.push_back(CHmiDispatchInfo::decodeType(ev->getDispatchInfo()));
    }
    void onWild(const CHmiEvent*) { ++wild; }
    size_t count()
    {
        std::lock_guard<std::mutex> l(m);
        return types.size();
    }
    std::mutex m;
    std::vector<unsigned short> types;
    std::atomic<int> wild{0};
};

bool sendProbe(IHmiProcUnit& from, unsigned short type, std::atomic<bool>* deleted = nullptr)
{
    CProbeEvent* ev = CProbeEvent::create();
    ev->setDispatchInfo(CHmiDispatchInfo::encode(G, type));
    ev->m_pDeleted = deleted;
    return from.sendEvent(ev);
}

// A latch a unit's thread can be parked on.
struct Latch {
    std::promise<void> p;
    std::shared_future<void> f{p.get_future().share()};
    void open() { p.set_value(); }
    void wait() { f.wait(); }
};
}

TEST(ProcUnit, LowIdentifierIsReportedAndTheUnitStillWorks)
{
    CHmiMainDispatcher md;
    CHmiDiagCapture cap;
    CTestUnit unit(md, 99);
    EXPECT_TRUE(cap.hasAssert("PUID_FIRST<=nIDProcUnit"));
    ASSERT_TRUE(unit.start());
    IHmiProcUnit* found = nullptr;
    IHmiTimer* timer = nullptr;
    bool alive = false;
    unsigned char id = 0;
    ASSERT_TRUE(unit.call([&] {
        found = getHmiProcUnit();
        timer = getHmiTimer(nullptr);
        alive = isHmiProcUnitAlive();
        id = checkAppProcUnit();
    }));
    EXPECT_EQ(found, static_cast<IHmiProcUnit*>(&unit));
    EXPECT_EQ(timer, unit.getTimer());
    EXPECT_EQ(getHmiTimer(&unit), unit.getTimer());
    EXPECT_TRUE(alive);
    EXPECT_EQ(id, 99);
    EXPECT_TRUE(unit.stopThread(true));
    EXPECT_EQ(cap.asserts().size(), 1u);
}

TEST(ProcUnit, FunctionsOnAThreadWithoutUnit)
{
    std::thread t([] {
        CHmiDiagCapture cap;
        EXPECT_FALSE(isHmiProcUnitAlive());
        EXPECT_TRUE(cap.asserts().empty());
        EXPECT_EQ(getHmiProcUnit(), nullptr);
        char text[96];
        snprintf(text, sizeof text, "thread %p (id %d): no hmi CHmiProcUnit.",
                 static_cast<void*>(COSThread::getCurrentThreadObj()), static_cast<int>(threadGetCurrentID()));
        EXPECT_TRUE(cap.hasAssert("pProcUnit!=nullptr", text));
        EXPECT_EQ(getHmiExecutor(), nullptr);
        cap.clear();
        EXPECT_EQ(checkAppProcUnit(), 0);
        EXPECT_TRUE(cap.hasAssert("0", "gfxthd: NoProcUnit in current thread"));
        EXPECT_TRUE(cap.printed("ASSERTION FAILED: 0"));
    });
    t.join();
}

// A unit's plugin and scope are filed under the address of its thread
// object. Once the unit is gone, another thread object at that address has
// no unit.
TEST(ProcUnit, AThreadObjectAtADestroyedUnitsAddressHasNoUnit)
{
    struct CPlainThread : COSThread {
        void run() override
        {
            CHmiDiagCapture cap;
            found = getHmiProcUnit();
            reported = cap.hasAssert("pProcUnit!=nullptr");
        }
        IHmiProcUnit* found = nullptr;
        bool reported = false;
    };
    CHmiMainDispatcher md;
    alignas(std::max_align_t) unsigned char storage[sizeof(CTestUnit) + sizeof(CPlainThread)];
    CTestUnit* unit = new (storage) CTestUnit(md, 100);
    const size_t offset = reinterpret_cast<unsigned char*>(static_cast<COSThread*>(unit)) - storage;
    ASSERT_TRUE(unit->start());
    IHmiProcUnit* seen = nullptr;
    ASSERT_TRUE(unit->call([&] { seen = getHmiProcUnit(); }));
    EXPECT_EQ(seen, static_cast<IHmiProcUnit*>(unit));
    ASSERT_TRUE(unit->stopThread(true));
    unit->~CTestUnit();

    ASSERT_EQ(offset % alignof(CPlainThread), 0u);
    CPlainThread* later = new (storage + offset) CPlainThread();
    ASSERT_EQ(static_cast<void*>(static_cast<COSThread*>(later)), static_cast<void*>(storage + offset));
    ASSERT_TRUE(later->startThread("Later", 0, 0, true));
    ASSERT_TRUE(later->join());
    EXPECT_EQ(later->found, nullptr);
    EXPECT_TRUE(later->reported);
    // The lookup gave that thread a scope of its own; it goes with the object.
    modhost::getPluginManager()->releaseThreadScope(later);
    later->~CPlainThread();
}

// Units made, used and destroyed over and over leave no plugin proxy and no
// thread scope behind.
TEST(ProcUnit, UnitLifecyclesLeaveNoProxyOrScopeBehind)
{
    CHmiMainDispatcher md;
    modhost::CModHostManager* host = modhost::getPluginManager();
    auto proxies = [host] {
        THmiList<PluginFramework::PluginProxy*> all;
        host->getManager()->getAllProxies(all);
        return all.getCount();
    };
    const size_t nProxies = proxies();
    const size_t nScopes = host->getThreadScopeCount();
    for (int i = 0; i < 1000; ++i) {
        std::unique_ptr<CTestUnit> unit(new CTestUnit(md, static_cast<unsigned char>(100 + i % 100)));
        ASSERT_TRUE(unit->start());
        IHmiProcUnit* seen = nullptr;
        ASSERT_TRUE(unit->call([&] { seen = getHmiProcUnit(); }));
        ASSERT_EQ(seen, static_cast<IHmiProcUnit*>(unit.get()));
        ASSERT_TRUE(unit->stopThread(true));
    }
    EXPECT_EQ(proxies(), nProxies);
    EXPECT_EQ(host->getThreadScopeCount(), nScopes);
}

TEST(ProcUnit, AliveEventsOnceAtStartAndOnceAtExitWithTheSameRecord)
{
    CHmiMainDispatcher md;
    CTestUnit watchdog(md, 100);
    ASSERT_TRUE(watchdog.start());
    struct Watch : CDelegateTarget {
        void onAlive(const CHmiEvent* ev)
        {
            auto* a = dynamic_cast<const CHmiAliveEvent*>(ev);
            std::lock_guard<std::mutex> l(m);
            seen.emplace_back(a->m_pAliveRecord, a->m_bAlive);
        }
        std::mutex m;
        std::vector<std::pair<SAliveRecord*, bool>> seen;
    } watch;
    ASSERT_TRUE(watchdog.call([&] {
        registerHmiEvent(&watchdog, &watch, &Watch::onAlive, CHmiAliveEvent::EVENTGROUP, 0xFFFF);
    }));
    {
        CTestUnit unit(md, 101);
        unit.m_bFreeAliveRecord = false; // the watchdog frees it
        ASSERT_TRUE(unit.start());
        ASSERT_TRUE(unit.call([] {}));
        ASSERT_TRUE(unit.stopThread(true));
    }
    ASSERT_TRUE(watchdog.call([] {}));
    std::vector<std::pair<SAliveRecord*, bool>> seen;
    {
        std::lock_guard<std::mutex> l(watch.m);
        seen = watch.seen;
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].second);
    EXPECT_FALSE(seen[1].second);
    EXPECT_EQ(seen[0].first, seen[1].first);
    EXPECT_EQ(seen[0].first->nProcUnitID, 101);
    delete seen[0].first;
    ASSERT_TRUE(watchdog.call([&] {
        unregisterHmiEvent(&watchdog, &watch, &Watch::onAlive, CHmiAliveEvent::EVENTGROUP, 0xFFFF);
    }));
}

TEST(ProcUnit, AlivePeriodWakesTheLoopWithoutEvents)
{
    CHmiMainDispatcher md;
    CTestUnit periodic(md, 100, 100);
    CTestUnit blocking(md, 101, -1);
    ASSERT_TRUE(periodic.start());
    ASSERT_TRUE(blocking.start());
    ASSERT_TRUE(periodic.call([] {}));
    ASSERT_TRUE(blocking.call([] {}));
    auto aliveTime = [](CTestUnit& u) {
        unsigned int t = 0;
        u.call([&] { t = __atomic_load_n(&u.getAliveRecord()->nAliveTime, __ATOMIC_RELAXED); });
        return t;
    };
    SAliveRecord* rec = nullptr;
    periodic.call([&] { rec = periodic.getAliveRecord(); });
    unsigned int first = __atomic_load_n(&rec->nAliveTime, __ATOMIC_RELAXED);
    // Without any event the periodic loop refreshes its record (every <= 50 ms).
    EXPECT_TRUE(waitUntil([&] { return __atomic_load_n(&rec->nAliveTime, __ATOMIC_RELAXED) != first; }));
    // The blocking loop passes only when an event arrives.
    SAliveRecord* brec = nullptr;
    blocking.call([&] { brec = blocking.getAliveRecord(); });
    // (the pass after the call itself may still be under way: retry a few times)
    bool settled = false;
    unsigned int before = 0;
    for (int i = 0; i < 10 && !settled; ++i) {
        before = __atomic_load_n(&brec->nAliveTime, __ATOMIC_RELAXED);
        threadSleep(100);
        settled = __atomic_load_n(&brec->nAliveTime, __ATOMIC_RELAXED) == before;
    }
    EXPECT_TRUE(settled);
    EXPECT_GE(aliveTime(blocking), before);
}

TEST(ProcUnit, RegisterEventsOnlyForTheFirstAndLastListener)
{
    CHmiMainDispatcher md;
    CTestUnit a(md, 100), b(md, 101);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    Counter c1, c2;
    auto deliveries = [&] {
        size_t before = c1.count() + c2.count();
        sendProbe(b, 5);
        a.call([] {});
        return c1.count() + c2.count() - before;
    };
    // A second register event for the key would be refused by the main
    // dispatcher (false); the unit answers the add for the second listener.
    EXPECT_TRUE(registerHmiEvent(&a, &c1, &Counter::onEvent, G, 5));
    EXPECT_TRUE(registerHmiEvent(&a, &c2, &Counter::onEvent, G, 5));
    EXPECT_EQ(deliveries(), 2u);
    EXPECT_TRUE(unregisterHmiEvent(&a, &c1, &Counter::onEvent, G, 5));
    EXPECT_EQ(deliveries(), 1u); // still forwarded: no unregister event was sent
    EXPECT_TRUE(unregisterHmiEvent(&a, &c2, &Counter::onEvent, G, 5)); // the unregister event
    EXPECT_EQ(deliveries(), 0u);
}

// L1 listens for (G,5), L2 and L3 for the wildcard of G. During one event
// (G,5), L1 and then L2 unregister themselves: the exact key's last listener
// goes (its unregister event is right), the wildcard keeps L3, so the unit
// must stay registered for it and L3 keeps receiving the group's events.
TEST(ProcUnit, SelfRemovalsDuringADispatchKeepTheGroupForTheRemainingListener)
{
    CHmiMainDispatcher md;
    CTestUnit a(md, 100), b(md, 101);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    struct Leaving : CDelegateTarget {
        void onEvent(const CHmiEvent*)
        {
            ++calls;
            EXPECT_TRUE(unregisterHmiEvent(unit, this, &Leaving::onEvent, G, type));
        }
        IHmiProcUnit* unit;
        unsigned short type;
        std::atomic<int> calls{0};
    } l1, l2;
    l1.unit = l2.unit = &a;
    l1.type = 5;
    l2.type = 0xFFFF;
    Counter l3;
    ASSERT_TRUE(a.call([&] {
        registerHmiEvent(&a, &l1, &Leaving::onEvent, G, 5);
        registerHmiEvent(&a, &l2, &Leaving::onEvent, G, 0xFFFF);
        registerHmiEvent(&a, &l3, &Counter::onEvent, G, 0xFFFF);
    }));
    // The unit is in both of the main dispatcher's vectors: the event comes twice.
    sendProbe(b, 5);
    ASSERT_TRUE(a.call([] {}));
    ASSERT_EQ(l3.count(), 2u);
    bool exact = true, wildcard = false;
    ASSERT_TRUE(a.call([&] {
        exact = a.getDispatcher()->hasListeners(G, 5);
        wildcard = a.getDispatcher()->hasListeners(G, 0xFFFF);
    }));
    EXPECT_FALSE(exact);
    EXPECT_TRUE(wildcard);
    EXPECT_EQ(l1.calls.load(), 1);
    EXPECT_EQ(l2.calls.load(), 1);
    // Later events of the group still reach L3 (and only L3).
    sendProbe(b, 7);
    sendProbe(b, 5);
    ASSERT_TRUE(a.call([] {})); // after both events in the queue
    ASSERT_EQ(l3.count(), 4u);
    EXPECT_EQ(l3.types, (std::vector<unsigned short>{5, 5, 7, 5}));
    EXPECT_EQ(l1.calls.load() + l2.calls.load(), 2);
    unregisterHmiEvent(&a, &l3, &Counter::onEvent, G, 0xFFFF);
}

TEST(ProcUnit, AUnitInBothVectorsReceivesTwice)
{
    CHmiMainDispatcher md;
    CTestUnit a(md, 100), b(md, 101);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    Counter c;
    registerHmiEvent(&a, &c, &Counter::onEvent, G, 5);
    registerHmiEvent(&a, &c, &Counter::onWild, G, 0xFFFF);
    sendProbe(b, 5);
    a.call([] {});
    EXPECT_EQ(c.count(), 2u);
    EXPECT_EQ(c.wild.load(), 2);
    unregisterHmiEvent(&a, &c, &Counter::onEvent, G, 5);
    unregisterHmiEvent(&a, &c, &Counter::onWild, G, 0xFFFF);
}

TEST(ProcUnit, SendEventWithoutListenersDeletesTheEvent)
{
    CHmiMainDispatcher md;
    CTestUnit a(md, 100);
    std::atomic<bool> deleted(false);
    EXPECT_TRUE(sendProbe(a, 9, &deleted));
    EXPECT_TRUE(deleted.load());
    EXPECT_FALSE(a.sendEvent(nullptr));
}

TEST(ProcUnit, PushesCountReferencesAndReportHeldEvents)
{
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100); // not started: the queue keeps what is pushed
    CHmiDiagCapture cap;
    CProbeEvent* ev = CProbeEvent::create();
    ev->addRefCount();
    ev->addRefCount();
    EXPECT_TRUE(unit.pushEvent(ev));
    EXPECT_EQ(ev->getRefCount(), 3u);
    EXPECT_TRUE(cap.asserts().empty());
    EXPECT_TRUE(unit.internalPushEvent(ev));
    EXPECT_TRUE(cap.hasAssert("pEvent->getRefCount() == 0 || pEvent->getRefCount() == 1"));
    EXPECT_TRUE(unit.internalPushRtEvent(ev));
    EXPECT_TRUE(unit.internalPushIaEvent(ev));
    EXPECT_EQ(cap.countAssert("pEvent->getRefCount() == 0"), 2u);
    EXPECT_EQ(ev->getProcUnit(), &unit);
    EXPECT_FALSE(unit.pushEvent(nullptr));
    EXPECT_TRUE(cap.hasAssert("nullptr != pEvent"));
    EXPECT_FALSE(unit.internalPushEvent(nullptr));
    EXPECT_EQ(unit.getEventQueue().getSize(), 4u);
    while (CHmiEvent* e = unit.getEventQueue().pop(false)) {
        e->remRefCount();
    }
    EXPECT_EQ(ev->getRefCount(), 2u);
    ev->remRefCount();
    ev->remRefCount();
}

TEST(ProcUnit, StopWithoutKillEndsTheLoopAtTheNextWakeup)
{
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    ASSERT_TRUE(unit.start());
    ASSERT_TRUE(unit.call([] {}));
    threadSleep(100); // let the loop go back to its wait
    unit.onStop(false);
    EXPECT_FALSE(unit.isRunning());
    threadSleep(50);
    EXPECT_TRUE(unit.COSThread::isRunning()); // still waiting in pop
    unit.getEventQueue().externalWakeup();
    EXPECT_TRUE(unit.join());
    EXPECT_FALSE(unit.COSThread::isRunning());
}

// A stop that comes while the loop is busy: the loop may see the stop flag,
// end and empty its queue before the stop's kill event is queued. That kill
// event must not stay behind in the queue of a unit whose loop has ended.
TEST(ProcUnit, AStopRacingTheEndOfTheLoopLeavesNoEventQueued)
{
    CHmiMainDispatcher md;
    CHmiDiagCapture cap;
    for (int round = 0; round < 400; ++round) {
        CTestUnit unit(md, 100);
        ASSERT_TRUE(unit.start());
        for (int i = 0; i < 20; ++i) {
            unit.post([] {});
        }
        EXPECT_TRUE(unit.stopThread(true));
        ASSERT_EQ(unit.getEventQueue().getSize(), 0u) << "round " << round;
    }
    EXPECT_TRUE(cap.asserts().empty());
}

TEST(ProcUnit, AKillEventSentByOneUnitEndsEveryLoop)
{
    CHmiMainDispatcher md;
    CTestUnit a(md, 100), b(md, 101);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(a.call([] {}));
    ASSERT_TRUE(b.call([] {}));
    EXPECT_TRUE(a.sendEvent(CHmiKillEvent::create()));
    EXPECT_TRUE(a.join());
    EXPECT_TRUE(b.join());
    CHmiDiagCapture cap;
    a.onKillEvent(nullptr); // another class at the kill listener
    EXPECT_TRUE(cap.hasAssert("nullptr != pKillEvent"));
}

TEST(ProcUnit, ExitReleasesEverythingStillQueued)
{
    CHmiMainDispatcher md;
    std::atomic<bool> d1(false), d2(false);
    {
        CHmiDiagCapture cap;
        CTestUnit unit(md, 100);
        ASSERT_TRUE(unit.start());
        Latch latch;
        unit.post([&] { latch.wait(); });
        unit.post([&] { unit.shutdown(); });
        for (std::atomic<bool>* d : {&d1, &d2}) {
            CProbeEvent* ev = CProbeEvent::create();
            ev->m_pDeleted = d;
            unit.internalPushEvent(ev);
        }
        latch.open();
        EXPECT_TRUE(unit.join());
        EXPECT_TRUE(d1.load());
        EXPECT_TRUE(d2.load());
        EXPECT_EQ(unit.getEventQueue().getSize(), 0u);
        EXPECT_TRUE(cap.asserts().empty());
    }
}

TEST(ProcUnit, DelegateAutocallRunsOnlyForMembers)
{
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    ASSERT_TRUE(unit.start());
    struct Target : CDelegateTarget {
        void onTick(int) {}
        void run() { ++calls; thread = COSThread::getCurrentThreadObj(); }
        std::atomic<int> calls{0};
        std::atomic<COSThread*> thread{nullptr};
    } target;
    TDelegate<void(int)> delegate;
    delegate.add(&target, &Target::onTick);
    auto post = [&] {
        CDelegateAutocallEvent* ev = CDelegateAutocallEvent::create();
        ev->m_pDelegate = &delegate;
        ev->m_pTarget = &target;
        ev->m_pObject = static_cast<CDelegateTarget*>(&target);
        ev->m_pMethod = static_cast<void (CDelegateTarget::*)()>(&Target::run);
        unit.internalPushEvent(ev);
        unit.call([] {});
    };
    post();
    EXPECT_EQ(target.calls.load(), 1);
    EXPECT_EQ(target.thread.load(), static_cast<COSThread*>(&unit));
    delegate.remove(&target, &Target::onTick);
    post();
    EXPECT_EQ(target.calls.load(), 1);
}
