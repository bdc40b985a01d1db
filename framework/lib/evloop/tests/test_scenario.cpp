// Three units on their own threads exchange events through the main
// dispatcher, use timers, executor jobs and a coroutine, and shut down.
#include "CHmiCoroutineExecuteEvent.h"
#include "CHmiCoroutineExecutor.h"
#include "CHmiExecutorTask.h"
#include "CHmiKillEvent.h"
#include "EvLoopTestSupport.h"
#include "HmiDebugAlloc.h"
#include "HmiDiagCapture.h"
#include "HmiTestWait.h"
#include "HmiTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using evltest::CProbeEvent;
using evltest::CTestUnit;
using hmitest::waitUntil;

namespace {
const unsigned short G = 0x7777;
const unsigned short PING = 1;
const unsigned short PONG = 2;
const int kPings = 200;

struct SharedCounts {
    std::atomic<int> pongs{0};
    std::atomic<int> pings{0};
    std::atomic<int> ticks{0};
    std::atomic<int> jobsRun{0};
    std::atomic<int> jobsDone{0};
    std::atomic<int> steps{0};
};

// What runs on each unit: answers pings, ticks a periodic timer five times,
// runs three jobs.
struct Actor : CDelegateTarget {
    Actor(CTestUnit& unit, SharedCounts& counts) : m_unit(unit), m_counts(counts) {}

    void setUp() // on the unit's thread
    {
        registerHmiEvent(&m_unit, this, &Actor::onPing, G, PING);
        registerHmiEvent(&m_unit, this, &Actor::onPong, G, PONG);
        m_timer = getHmiTimer(nullptr)->setTimer(this, &Actor::onTick, 10, 10, 0);
        m_coroutines.reset(new CHmiCoroutineExecutor());
        m_coroutines->init(&m_unit);
        for (int i = 0; i < 3; ++i) {
            struct Work : IHmiRunnable {
                explicit Work(std::atomic<int>& n) : m_n(n) {}
                void run() override { ++m_n; }
                std::atomic<int>& m_n;
            };
            getHmiExecutor()->execute(this, &Actor::onJob, boost::shared_ptr<IHmiRunnable>(new Work(m_counts.jobsRun)));
        }
    }
    void tearDown() // on the unit's thread
    {
        unregisterHmiEvent(&m_unit, this, &Actor::onPing, G, PING);
        unregisterHmiEvent(&m_unit, this, &Actor::onPong, G, PONG);
        if (m_timer != 0) {
            getHmiTimer(nullptr)->killTimer(this, &Actor::onTick, m_timer);
        }
        m_coroutines.reset();
    }
    void onPing(const CHmiEvent* ev)
    {
        if (ev->getProcUnit() == &m_unit) {
            return; // our own
        }
        ++m_counts.pings;
        CProbeEvent* pong = CProbeEvent::create();
        pong->setDispatchInfo(CHmiDispatchInfo::encode(G, PONG));
        m_unit.sendEvent(pong);
    }
    void onPong(const CHmiEvent* ev)
    {
        if (ev->getProcUnit() != &m_unit) {
            ++m_counts.pongs;
        }
    }
    void onTick(unsigned int, unsigned int, unsigned short)
    {
        ++m_counts.ticks;
        if (++m_nTicks == 5) {
            getHmiTimer(nullptr)->killTimer(this, &Actor::onTick, m_timer);
        }
    }
    void onJob(int, boost::shared_ptr<IHmiRunnable>) { ++m_counts.jobsDone; }

    CTestUnit& m_unit;
    SharedCounts& m_counts;
    int m_timer = 0;
    int m_nTicks = 0;
    std::unique_ptr<CHmiCoroutineExecutor> m_coroutines;
};

struct Countdown : IHmiCoroutine {
    Countdown(std::atomic<int>& steps, int n) : m_steps(steps), m_left(n) {}
    bool resume() override
    {
        ++m_steps;
        return --m_left > 0;
    }
    std::atomic<int>& m_steps;
    int m_left; // touched by one step at a time
};
}

TEST(Scenario, ThreeUnitsExchangeEventsAndShutDownCleanly)
{
    CHmiDiagCapture cap;
    CHmiMainDispatcher md;
    SharedCounts counts;
    std::vector<std::unique_ptr<CTestUnit>> units;
    std::vector<std::unique_ptr<Actor>> actors;
    for (unsigned char id = 100; id < 103; ++id) {
        units.emplace_back(new CTestUnit(md, id, 1000));
    }
    for (auto& u : units) {
        ASSERT_TRUE(u->start("ScenarioUnit"));
        actors.emplace_back(new Actor(*u, counts));
        Actor* a = actors.back().get();
        ASSERT_TRUE(u->call([a] { a->setUp(); }));
    }
    CTestUnit& a = *units[0];
    // Pings from unit A's thread reach B and C; each answers with a pong to all.
    a.post([&a] {
        for (int i = 0; i < kPings; ++i) {
            CProbeEvent* ping = CProbeEvent::create();
            ping->setDispatchInfo(CHmiDispatchInfo::encode(G, PING));
            a.sendEvent(ping);
        }
    });
    // A coroutine whose continuations reach all three units runs each step once.
    a.post([&a, &counts] {
        CHmiCoroutineExecuteEvent* ev = CHmiCoroutineExecuteEvent::create();
        ev->setCoroutine(std::make_shared<Countdown>(counts.steps, 20));
        a.sendEvent(ev);
    });
    EXPECT_TRUE(waitUntil([&] { return counts.pings.load() == 2 * kPings; }, 60000));
    // Every pong reaches the two units that did not send it.
    EXPECT_TRUE(waitUntil([&] { return counts.pongs.load() == 2 * 2 * kPings; }, 60000));
    EXPECT_TRUE(waitUntil([&] { return counts.ticks.load() == 15; }, 60000));
    EXPECT_TRUE(waitUntil([&] { return counts.jobsDone.load() == 9; }, 60000));
    EXPECT_TRUE(waitUntil([&] { return counts.steps.load() == 20; }, 60000));
    threadSleep(50);
    EXPECT_EQ(counts.steps.load(), 20);
    EXPECT_EQ(counts.ticks.load(), 15);
    EXPECT_EQ(counts.jobsRun.load(), 9);

    for (size_t i = 0; i < units.size(); ++i) {
        Actor* actor = actors[i].get();
        ASSERT_TRUE(units[i]->call([actor] { actor->tearDown(); }));
    }
    // One kill event ends every loop.
    a.sendEvent(CHmiKillEvent::create());
    for (auto& u : units) {
        EXPECT_TRUE(u->join());
        EXPECT_EQ(u->getEventQueue().getSize(), 0u);
    }
    units.clear();
    EXPECT_TRUE(cap.asserts().empty());
}
