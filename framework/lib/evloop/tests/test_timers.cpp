// Timers: timer source, facade, timer events and CPrcTimer.
#include "CHmiTimerEvent.h"
#include "CHmiTimerSource.h"
#include "CPrcTimer.h"
#include "EvLoopTestSupport.h"
#include "HmiDiagCapture.h"
#include "HmiTestWait.h"
#include "HmiTime.h"
#include "IHmiTimerClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using evltest::CTestUnit;
using hmitest::waitUntil;

namespace {
// Records the callbacks of its timers (on the unit's thread).
struct Sink : CDelegateTarget {
    struct Call {
        unsigned int id;
        unsigned int start;
        unsigned short user;
        unsigned int at;
    };
    void onTimer(unsigned int id, unsigned int start, unsigned short user)
    {
        std::lock_guard<std::mutex> l(m);
        calls.push_back({id, start, user, getSysClk()});
    }
    void onOther(unsigned int, unsigned int, unsigned short) {}
    std::vector<Call> get()
    {
        std::lock_guard<std::mutex> l(m);
        return calls;
    }
    std::mutex m;
    std::vector<Call> calls;
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_unit.start()); }
    int set(unsigned int timeout, unsigned int repeat = 0, unsigned short user = 0)
    {
        return m_unit.getTimer()->setTimer(&m_sink, &Sink::onTimer, timeout, repeat, user);
    }
    // Parks the unit's thread until the latch opens.
    void park()
    {
        auto f = m_latch.get_future().share();
        m_unit.post([f] { f.wait(); });
    }
    void unpark() { m_latch.set_value(); }

    CHmiMainDispatcher m_md;
    CTestUnit m_unit{m_md, 100};
    Sink m_sink;
    std::promise<void> m_latch;
};
}

TEST_F(TimerTest, ShortTimeoutsAreRaisedToTenMilliseconds)
{
    for (unsigned int timeout : {0u, 10u}) {
        m_sink.calls.clear();
        unsigned int start = getSysClk();
        int id = set(timeout, 0, 7);
        EXPECT_GT(id, 0);
        ASSERT_TRUE(waitUntil([&] { return !m_sink.get().empty(); }));
        auto calls = m_sink.get();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].id, static_cast<unsigned int>(id));
        EXPECT_EQ(calls[0].user, 7);
        EXPECT_GE(calls[0].start, start);
        EXPECT_GE(calls[0].at - calls[0].start, 10u);
    }
}

TEST_F(TimerTest, EqualExpiriesFireInSetOrder)
{
    // Both timers must be set within one clock millisecond to share an expiry.
    bool checked = false;
    for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
        m_sink.calls.clear();
        int first = 0, second = 0;
        m_unit.call([&] {
            first = set(30);
            second = set(30);
        });
        ASSERT_TRUE(waitUntil([&] { return m_sink.get().size() == 2; }));
        auto calls = m_sink.get();
        if (calls[0].start != calls[1].start) {
            continue; // different expiries: says nothing about ties
        }
        EXPECT_EQ(calls[0].id, static_cast<unsigned int>(first));
        EXPECT_EQ(calls[1].id, static_cast<unsigned int>(second));
        checked = true;
    }
    EXPECT_TRUE(checked);
}

TEST_F(TimerTest, PeriodicTimersRearmFromThePreviousExpiry)
{
    // A second listener sees the timer events themselves: their expiries
    // (relative to the start) are T, T+100, T+200 even when handled late.
    struct EventLog : CDelegateTarget {
        void onTimerEvent(const CHmiEvent* ev)
        {
            auto* t = dynamic_cast<const CHmiTimerEvent*>(ev);
            std::lock_guard<std::mutex> l(m);
            offsets.push_back(t->m_Entry.nTimeout);
            threadSleep(120); // handled late
        }
        std::vector<unsigned int> get()
        {
            std::lock_guard<std::mutex> l(m);
            return offsets;
        }
        std::mutex m;
        std::vector<unsigned int> offsets;
    } log;
    m_unit.call([&] {
        CHmiSingleLock lock(m_unit.getDispatcher()->getLock());
        m_unit.getDispatcher()->_addListener(static_cast<CDelegateTarget*>(&log),
                                             static_cast<CHmiDispatcher::TMethod>(&EventLog::onTimerEvent),
                                             CHmiTimerEvent::EVENTGROUP, 0xFFFF);
    });
    int id = set(50, 100);
    ASSERT_TRUE(waitUntil([&] { return log.get().size() >= 3; }));
    int copy = id;
    EXPECT_TRUE(m_unit.getTimer()->killTimer(&m_sink, &Sink::onTimer, copy));
    m_unit.call([] {});
    auto offsets = log.get();
    EXPECT_EQ(offsets[0], 50u);
    EXPECT_EQ(offsets[1], 150u);
    EXPECT_EQ(offsets[2], 250u);
    m_unit.call([&] {
        CHmiSingleLock lock(m_unit.getDispatcher()->getLock());
        m_unit.getDispatcher()->_removeListener_nolock(static_cast<CDelegateTarget*>(&log),
                                                       static_cast<CHmiDispatcher::TMethod>(&EventLog::onTimerEvent),
                                                       CHmiTimerEvent::EVENTGROUP, 0xFFFF);
    });
}

TEST_F(TimerTest, AKilledTimerWhoseEventIsQueuedIsSkipped)
{
    evltest::CScopeLevel level("Foundry_CHmiTimer_execute", 0x40);
    CHmiDiagCapture cap;
    park();
    int id = set(10);
    ASSERT_TRUE(waitUntil([&] { return m_unit.getEventQueue().getSizeDetailed().nPriority == 1; }));
    int copy = id;
    EXPECT_TRUE(m_unit.getTimer()->killTimer(&m_sink, &Sink::onTimer, copy));
    EXPECT_EQ(copy, 0);
    unpark();
    m_unit.call([] {});
    EXPECT_TRUE(m_sink.get().empty());
    EXPECT_TRUE(cap.printed("[TIMER] _internalTimerEvent() skipped execution of killed timer " + std::to_string(id)));
}

TEST_F(TimerTest, UpdateRearmsAFiredOneShotAndFailsForUnknownIds)
{
    park();
    int id = set(10);
    ASSERT_TRUE(waitUntil([&] { return m_unit.getEventQueue().getSizeDetailed().nPriority == 1; }));
    EXPECT_TRUE(m_unit.getTimer()->updateTimer(id, 20));
    unpark();
    ASSERT_TRUE(waitUntil([&] { return m_sink.get().size() == 2; }));
    EXPECT_FALSE(m_unit.getTimer()->updateTimer(id, 20)); // executed twice: gone
    EXPECT_FALSE(m_unit.getTimer()->updateTimer(0x7FFFFFF0, 20));
    // A pending timer moves to its new expiry.
    int late = set(60000);
    unsigned int start = getSysClk();
    EXPECT_TRUE(m_unit.getTimer()->updateTimer(late, 10));
    ASSERT_TRUE(waitUntil([&] { return m_sink.get().size() == 3; }));
    EXPECT_GE(m_sink.get()[2].at - start, 10u);
}

TEST_F(TimerTest, KillWithAWrongObjectIsReportedButKills)
{
    int id = set(60000);
    Sink other;
    CHmiDiagCapture cap;
    int copy = id;
    EXPECT_TRUE(m_unit.getTimer()->killTimer(&other, &Sink::onTimer, copy));
    EXPECT_EQ(copy, 0);
    char text[128];
    snprintf(text, sizeof text, "Inconsistent object argument while killing timer %d: %p != %p", id,
             static_cast<void*>(static_cast<CDelegateTarget*>(&other)),
             static_cast<void*>(static_cast<CDelegateTarget*>(&m_sink)));
    EXPECT_TRUE(cap.hasAssert("(pObject == 0) || (i->pObject == pObject)", text));
    EXPECT_TRUE(cap.hasAssert("false", ("Inconsistent argument(s) while killing timer " + std::to_string(id) + "!").c_str()));
    EXPECT_TRUE(cap.printed("ASSERTION FAILED: false"));
    cap.clear();
    // A wrong method alone is reported too; killing an unknown id fails quietly.
    id = set(60000);
    copy = id;
    EXPECT_TRUE(m_unit.getTimer()->killTimer(&m_sink, &Sink::onOther, copy));
    EXPECT_TRUE(cap.hasAssert("(pMethod == 0) || (i->pMethod == pMethod)"));
    cap.clear();
    copy = id;
    EXPECT_FALSE(m_unit.getTimer()->killTimer(&m_sink, &Sink::onTimer, copy));
    EXPECT_EQ(copy, 0);
    EXPECT_TRUE(cap.asserts().empty());
}

TEST(TimerSource, IdentifiersWrapAroundToOne)
{
    struct Source : CHmiTimerSource {
        void setLastId(int n) { m_nLastId = n; }
    } source; // thread not started: entries only collect
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    Sink sink;
    auto add = [&] {
        return source.addEntry(&unit, static_cast<CDelegateTarget*>(&sink),
                               static_cast<IHmiTimer::TTimerMethod>(&Sink::onTimer), 1000, 0, 0);
    };
    source.setLastId(0x7FFFFFFD);
    EXPECT_EQ(add(), 0x7FFFFFFE);
    CHmiDiagCapture cap;
    EXPECT_EQ(add(), 1);
    EXPECT_TRUE(cap.hasAssert("0", "timer id wrap-around occured"));
    EXPECT_EQ(add(), 2); // although an old timer 1 might still exist
}

namespace {
// A timer source whose sets can be inspected: every pending entry must be
// indexed under its identifier, and nothing else.
struct InspectedSource : CHmiTimerSource {
    void setLastId(int n) { m_nLastId = n; }
    size_t pending() const { return m_Pending.size(); }
    ::testing::AssertionResult indexConsistent()
    {
        if (m_PendingById.size() != m_Pending.size()) {
            return ::testing::AssertionFailure()
                   << m_PendingById.size() << " indexed, " << m_Pending.size() << " pending";
        }
        for (auto i = m_Pending.begin(); i != m_Pending.end(); ++i) {
            auto range = m_PendingById.equal_range(i->nId);
            bool found = false;
            for (auto r = range.first; r != range.second; ++r) {
                found = found || r->second == i;
            }
            if (!found) {
                return ::testing::AssertionFailure() << "timer " << i->nId << " not indexed";
            }
        }
        return ::testing::AssertionSuccess();
    }
};
}

TEST(TimerSource, ARepeatedIdentifierKillsAndUpdatesItsFirstEntryInExpiryOrder)
{
    InspectedSource source; // thread not started: entries only collect
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    Sink late, early;
    auto add = [&](Sink& sink, unsigned int timeout) {
        return source.addEntry(&unit, static_cast<CDelegateTarget*>(&sink),
                               static_cast<IHmiTimer::TTimerMethod>(&Sink::onTimer), timeout, 0, 0);
    };
    auto obj = [](Sink& sink) { return static_cast<void*>(static_cast<CDelegateTarget*>(&sink)); };
    ASSERT_EQ(add(late, 50000), 1);
    source.setLastId(0x7FFFFFFE);
    {
        CHmiDiagCapture cap;
        ASSERT_EQ(add(early, 40000), 1); // wrapped: a second timer 1, earlier
    }
    EXPECT_EQ(add(early, 45000), 2);
    EXPECT_TRUE(source.indexConsistent());

    CHmiDiagCapture cap;
    // Update moves the earlier timer 1 behind the later one ...
    EXPECT_TRUE(source.updateEntry(1, 60000));
    EXPECT_TRUE(source.indexConsistent());
    // ... so the first kill meets the later one's object, the second the other's.
    EXPECT_TRUE(source.rmEntry(1, obj(late), nullptr));
    EXPECT_TRUE(source.rmEntry(1, obj(early), nullptr));
    EXPECT_TRUE(cap.asserts().empty());
    EXPECT_FALSE(source.rmEntry(1, nullptr, nullptr));
    EXPECT_EQ(source.pending(), 1u);
    EXPECT_TRUE(source.indexConsistent());
    EXPECT_TRUE(source.rmEntry(2, obj(early), nullptr));
    EXPECT_EQ(source.pending(), 0u);
    EXPECT_TRUE(source.indexConsistent());
}

TEST(TimerSource, TheIndexFollowsKillsAndUpdatesWhileTimersFire)
{
    InspectedSource source;
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    ASSERT_TRUE(unit.start());
    ASSERT_TRUE(source.startThread("TimerIndex", 0, 0, true));
    Sink sink;
    auto add = [&](unsigned int timeout, unsigned int repeat) {
        return source.addEntry(&unit, static_cast<CDelegateTarget*>(&sink),
                               static_cast<IHmiTimer::TTimerMethod>(&Sink::onTimer), timeout, repeat, 0);
    };
    // Periodic, one-shot and far timers; the thread fires and re-arms while
    // this thread updates and kills them. The events reach the unit, whose
    // facade skips them (they are not this source's).
    std::vector<int> ids;
    for (int i = 0; i < 24; ++i) {
        ids.push_back(add(10 + (i % 4), i % 3 == 0 ? 0 : 10 + (i % 5)));
    }
    unsigned int seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 300; ++round) {
        int& id = ids[next() % ids.size()];
        switch (next() % 3) {
        case 0:
            source.updateEntry(id, 10 + next() % 20);
            break;
        case 1:
            source.rmEntry(id, nullptr, nullptr);
            id = add(10 + next() % 20, next() % 2 == 0 ? 0 : 10);
            break;
        default:
            threadSleep(1);
            break;
        }
    }
    source.stopThread(false);
    EXPECT_TRUE(source.indexConsistent());
    for (int id : ids) {
        source.rmEntry(id, nullptr, nullptr);
    }
    EXPECT_EQ(source.pending(), 0u);
    EXPECT_TRUE(source.indexConsistent());
    unit.call([] {}); // the skipped events are handled
}

namespace {
// A clock that moves only when the test sets it; counts how often it is read.
class CManualClock : public IHmiTimerClock {
public:
    unsigned long long nowMs() const override
    {
        ++m_nReads;
        return m_nNow.load();
    }
    void set(unsigned long long nMs) { m_nNow = nMs; }
    unsigned long reads() const { return m_nReads.load(); }

private:
    std::atomic<unsigned long long> m_nNow{1000};
    mutable std::atomic<unsigned long> m_nReads{0};
};

// A timer source on a manual clock; the test wakes its thread after moving the clock.
struct ClockedSource : CHmiTimerSource {
    explicit ClockedSource(const IHmiTimerClock* pClock) : CHmiTimerSource(pClock) {}
    ~ClockedSource() override { stopThread(false); }
    using CHmiTimerSource::wakeUp;
};

// A unit that records the timer events it receives: their expiry relative to
// the timer's start (the facade skips the calls, they are not its source's).
class ClockedTimerTest : public ::testing::Test {
protected:
    struct EventLog : CDelegateTarget {
        void onTimerEvent(const CHmiEvent* ev)
        {
            auto* t = dynamic_cast<const CHmiTimerEvent*>(ev);
            std::lock_guard<std::mutex> l(m);
            offsets.push_back(t->m_Entry.nTimeout);
            starts.push_back(t->m_Entry.nStartTime);
        }
        std::vector<unsigned int> get()
        {
            std::lock_guard<std::mutex> l(m);
            return offsets;
        }
        std::mutex m;
        std::vector<unsigned int> offsets;
        std::vector<unsigned int> starts;
    };
    void SetUp() override
    {
        ASSERT_TRUE(m_unit.start());
        ASSERT_TRUE(m_unit.call([&] {
            CHmiSingleLock lock(m_unit.getDispatcher()->getLock());
            m_unit.getDispatcher()->_addListener(static_cast<CDelegateTarget*>(&m_log),
                                                 static_cast<CHmiDispatcher::TMethod>(&EventLog::onTimerEvent),
                                                 CHmiTimerEvent::EVENTGROUP, 0xFFFF);
        }));
        ASSERT_TRUE(m_source.startThread("TimerClock", 0, 0, true));
    }
    void TearDown() override
    {
        m_source.stopThread(false);
        m_unit.call([&] {
            CHmiSingleLock lock(m_unit.getDispatcher()->getLock());
            m_unit.getDispatcher()->_removeListener_nolock(
                static_cast<CDelegateTarget*>(&m_log), static_cast<CHmiDispatcher::TMethod>(&EventLog::onTimerEvent),
                CHmiTimerEvent::EVENTGROUP, 0xFFFF);
        });
    }
    int add(unsigned int timeout, unsigned int repeat)
    {
        return m_source.addEntry(&m_unit, static_cast<CDelegateTarget*>(&m_sink),
                                 static_cast<IHmiTimer::TTimerMethod>(&Sink::onTimer), timeout, repeat, 0);
    }
    void moveClockTo(unsigned long long nMs)
    {
        m_clock.set(nMs);
        m_source.wakeUp();
    }

    CManualClock m_clock; // at 1000
    ClockedSource m_source{&m_clock};
    CHmiMainDispatcher m_md;
    CTestUnit m_unit{m_md, 100};
    Sink m_sink;
    EventLog m_log;
};
}

// A period of 100 from 1000 + 50: the expiries are 1050, 1150, 1250, ...
// however late the timer thread gets to them; a long stall fires every
// missed period at once.
TEST_F(ClockedTimerTest, PeriodicTimersRearmFromThePreviousExpiry)
{
    add(50, 100);
    struct {
        unsigned long long at;
        std::vector<unsigned int> firedSoFar;
    } steps[] = {
        {1049, {}},
        {1080, {50}},           // 30 ms late
        {1210, {50, 150}},      // 60 ms late; the next is due at 1250, not at 1310
        {1249, {50, 150}},
        {1250, {50, 150, 250}}, // on time
        {1700, {50, 150, 250, 350, 450, 550, 650}},
        {1749, {50, 150, 250, 350, 450, 550, 650}},
        {1750, {50, 150, 250, 350, 450, 550, 650, 750}},
    };
    for (const auto& step : steps) {
        moveClockTo(step.at);
        EXPECT_TRUE(waitUntil([&] { return m_log.get().size() >= step.firedSoFar.size(); })) << "at " << step.at;
        ASSERT_TRUE(m_unit.call([] {}));
        EXPECT_EQ(m_log.get(), step.firedSoFar) << "at " << step.at;
    }
    EXPECT_EQ(m_log.starts, std::vector<unsigned int>(8, 1000u));
}

// An expiry more than 2^31 ms (about 24.9 days) ahead: the thread sleeps
// until then instead of waking again and again, and fires when it is due.
TEST_F(ClockedTimerTest, AFarExpiryLetsTheTimerThreadSleep)
{
    const unsigned int aheads[] = {0x80000000u + 5000u, 3456000000u}; // 24.9 and 40 days
    unsigned int firedSoFar = 0;
    for (unsigned int ahead : aheads) {
        add(ahead, 0); // set at 1000
        // Whatever the thread does after the add, it ends in one wait; a
        // thread that does not sleep reads the clock on every pass.
        threadSleep(100);
        const unsigned long before = m_clock.reads();
        threadSleep(300);
        EXPECT_LE(m_clock.reads() - before, 6u) << "ahead " << ahead;
        EXPECT_EQ(m_log.get().size(), firedSoFar);

        moveClockTo(1000ULL + ahead);
        ++firedSoFar;
        EXPECT_TRUE(waitUntil([&] { return m_log.get().size() == firedSoFar; })) << "ahead " << ahead;
        EXPECT_EQ(m_log.get().back(), ahead);
        // Nothing is pending now: the clock can go back for the next timer.
        m_clock.set(1000);
    }
}

TEST(TimerEvent, StreamedFormAndSubtype)
{
    CHmiTimerEvent* ev = CHmiTimerEvent::create();
    ev->m_Entry = CHmiTimerEntry(nullptr, nullptr, 0x01020304, 5, 100, 200, 0x0A0B, CHmiTimerEntry::eTimerStateIdle, 9);
    EXPECT_EQ(ev->subtype(), "start_16909060 repeat_200 ");
    std::vector<unsigned char> b = evltest::saveBytes(*ev);
    std::vector<unsigned char> own(b.begin() + 12, b.end());
    EXPECT_EQ(own, (std::vector<unsigned char>{1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 100, 0, 0, 0, 200, 0x0A, 0x0B, 0, 0, 0, 100}));
    CHmiTimerEvent copy(*ev);
    EXPECT_EQ(copy.m_Entry.nId, 5);
    EXPECT_EQ(copy.getRefCount(), 0u);
    EXPECT_EQ(copy.m_Entry.eState, CHmiTimerEntry::eTimerStateUndefined);
    ev->initEvent();
    EXPECT_EQ(ev->m_Entry.nId, 0);
    EXPECT_EQ(ev->m_Entry.eState, CHmiTimerEntry::eTimerStateUndefined);
    ev->deleteEvent();
}

namespace {
struct PrcObserver : CDelegateTarget {
    void onTick(CPrcTimer* t)
    {
        ++ticks;
        if (restart) {
            restart = false;
            t->restart();
        }
    }
    std::atomic<int> ticks{0};
    bool restart = false;
};
}

TEST(PrcTimer, OneShotStopsAfterItsObserversUnlessRestarted)
{
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    ASSERT_TRUE(unit.start());
    PrcObserver obs;
    std::unique_ptr<CPrcTimer> timer;
    CHmiDiagCapture cap;
    unit.call([&] {
        timer.reset(new CPrcTimer(3));
        timer->getTimerDelegate().add(&obs, &PrcObserver::onTick);
        EXPECT_FALSE(timer->isInitialized());
        timer->start(); // initial time 0: reported, 10 ms armed
        EXPECT_TRUE(timer->isRunning());
    });
    EXPECT_TRUE(cap.hasAssert("m_iInitialTime>0"));
    ASSERT_TRUE(waitUntil([&] { return obs.ticks.load() == 1; }));
    bool running = true;
    unit.call([&] { running = timer->isRunning(); });
    EXPECT_FALSE(running);

    // An observer that restarts keeps it running for one more round.
    obs.restart = true;
    unit.call([&] {
        timer->setTiming(10, 0);
        timer->start();
    });
    ASSERT_TRUE(waitUntil([&] { return obs.ticks.load() == 3; }));
    unit.call([&] { running = timer->isRunning(); });
    EXPECT_FALSE(running);

    // A periodic one keeps running until stopped.
    unit.call([&] {
        timer->setTiming(10, 10);
        timer->start();
    });
    ASSERT_TRUE(waitUntil([&] { return obs.ticks.load() >= 5; }));
    unit.call([&] {
        EXPECT_TRUE(timer->isRunning());
        timer->stop();
        EXPECT_FALSE(timer->isRunning());
        timer.reset();
    });
}
