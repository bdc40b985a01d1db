// Event queue and queue threshold.
#include "CHmiEventQueue.h"
#include "CHmiQueueThresHold.h"
#include "EvLoopTestSupport.h"
#include "HmiDiagCapture.h"
#include "HmiTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using evltest::CProbeEvent;

namespace {
// A queue with events that are released when the fixture ends.
class EventQueueTest : public ::testing::Test {
protected:
    // make gives each new probe event to m_events, so every event a test creates is released
    // through deleteEvent when the fixture is destroyed. Tests therefore drain the queue before
    // they end.
    CProbeEvent* make(int value)
    {
        auto* e = CProbeEvent::create();
        e->m_nValue = value;
        m_events.emplace_back(e);
        return e;
    }
    // A null pop result maps to -1, so a missing event shows up as its own number in a recorded
    // order. The cast assumes every popped event came from make.
    int valueOf(CHmiEvent* e) { return e == nullptr ? -1 : static_cast<CProbeEvent*>(e)->m_nValue; }

    // Release frees an event through deleteEvent rather than delete.
    struct Release {
        void operator()(CProbeEvent* e) const { e->deleteEvent(); }
    };
    // m_events is declared before m_queue, and members are destroyed in reverse order. The queue
    // is therefore destroyed first and the events are released after it.
    std::vector<std::unique_ptr<CProbeEvent, Release>> m_events;
    CHmiEventQueue m_queue;
};
}

// Realtime entries pop before interaction entries, which pop before plain pushes, and insertion
// order holds within each level. Values 1 to 6 are pushed as plain, interaction, realtime,
// realtime, plain, interaction, so they come back as 3, 4, then 2, 6, then 1, 5.
TEST_F(EventQueueTest, HigherQueuesWinAndEachQueueIsFifo)
{
    EXPECT_TRUE(m_queue.push(make(1)));
    EXPECT_TRUE(m_queue.push_interaction(make(2)));
    EXPECT_TRUE(m_queue.push_realtime(make(3)));
    EXPECT_TRUE(m_queue.push_realtime(make(4)));
    EXPECT_TRUE(m_queue.push(make(5)));
    EXPECT_TRUE(m_queue.push_interaction(make(6)));
    std::vector<int> order;
    // pop(false) does not wait and returns null once the queue is empty, which ends the loop.
    while (CHmiEvent* e = m_queue.pop(false)) {
        order.push_back(valueOf(e));
    }
    EXPECT_EQ(order, (std::vector<int>{3, 4, 2, 6, 1, 5}));
}

TEST_F(EventQueueTest, PushStampsTheEventAndRefusesNull)
{
    CProbeEvent* e = make(1);
    // The timestamp that push writes must not be earlier than the time read just before it. The
    // queue leaves the reference count at 0.
    unsigned long long before = getSysTime();
    m_queue.push(e);
    EXPECT_GE(e->getTimestamp(), before);
    EXPECT_EQ(e->getRefCount(), 0u); // the queue does not count
    EXPECT_FALSE(m_queue.push(nullptr));
    EXPECT_FALSE(m_queue.push_interaction(nullptr));
    EXPECT_FALSE(m_queue.push_realtime(nullptr));
    // Only the one non-null push is counted. It is popped at the end so the queue is empty before
    // teardown.
    EXPECT_EQ(m_queue.getSize(), 1u);
    m_queue.pop(false);
}

TEST_F(EventQueueTest, SizesCountAllQueues)
{
    m_queue.push(make(1));
    m_queue.push(make(2));
    m_queue.push_interaction(make(3));
    m_queue.push_realtime(make(4));
    // nPriority counts only the interaction and realtime entries (values 3 and 4, so 2), while
    // nTotal counts all four.
    SQueueSize size = m_queue.getSizeDetailed();
    EXPECT_EQ(size.nTotal, 4u);
    EXPECT_EQ(size.nPriority, 2u);
    EXPECT_EQ(m_queue.getSize(), 4u);
    while (m_queue.pop(false) != nullptr) {
    }
}

TEST_F(EventQueueTest, EmptyPopsWithoutWaitReturnNull)
{
    EXPECT_EQ(m_queue.pop(false), nullptr);
    // pop(0u) is the timed form with a zero time-out and returns at once, like pop(false).
    EXPECT_EQ(m_queue.pop(0u), nullptr);
}

TEST_F(EventQueueTest, TimedPopWaitsAtLeastItsTimeOut)
{
    unsigned long long start = getSysTime();
    EXPECT_EQ(m_queue.pop(30u), nullptr);
    // The elapsed getSysTime is compared with 29000, slightly under 30000, to leave room for clock
    // granularity.
    EXPECT_GE(getSysTime() - start, 29000u);
}

TEST_F(EventQueueTest, ManyWakeupsGiveOneNullPop)
{
    // Wake-ups sent before a pop collapse into a single null return. The following waiting pop
    // finds no wake-up left over.
    m_queue.externalWakeup();
    m_queue.externalWakeup();
    m_queue.externalWakeup();
    EXPECT_EQ(m_queue.pop(true), nullptr);
    // The next waiting pop blocks until a push.
    std::atomic<bool> returned(false);
    CHmiEvent* got = nullptr;
    std::thread consumer([&] {
        got = m_queue.pop(true);
        returned = true;
    });
    // After 50 ms the consumer must still be blocked, and only the push below releases it with e.
    threadSleep(50);
    EXPECT_FALSE(returned.load());
    CProbeEvent* e = make(7);
    m_queue.push(e);
    consumer.join();
    EXPECT_EQ(got, e);
}

TEST_F(EventQueueTest, AnEventQueuedAfterAWakeupComesFirst)
{
    // A pending wake-up does not overtake a queued event: the event is returned first, then the
    // wake-up's null, and after that nothing is left.
    m_queue.externalWakeup();
    CProbeEvent* e = make(1);
    m_queue.push(e);
    EXPECT_EQ(m_queue.pop(true), e);
    EXPECT_EQ(m_queue.pop(true), nullptr); // now the wake-up
    EXPECT_EQ(m_queue.pop(false), nullptr);
}

TEST_F(EventQueueTest, WaitingPopsReturnForPushesAndWakeupsFromOtherThreads)
{
    for (bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "pop(ms)" : "pop(true)");
        // The same checks run for the untimed wait and for a 60 s timed wait. With so long a
        // time-out, a return during the test can only come from the push or the wake-up.
        auto pop = [&] { return timed ? m_queue.pop(60000u) : m_queue.pop(true); };
        CProbeEvent* e = make(1);
        std::thread producer([&] {
            threadSleep(20);
            m_queue.push(e);
        });
        EXPECT_EQ(pop(), e);
        producer.join();

        std::thread waker([&] {
            threadSleep(20);
            m_queue.externalWakeup();
        });
        unsigned int start = getSysClk();
        EXPECT_EQ(pop(), nullptr);
        // The wake-up must end the wait soon after the waker's 20 ms sleep, not through a
        // time-out.
        EXPECT_LT(getSysClk() - start, 30000u);
        waker.join();
    }
}

TEST(EventQueue, WakeupsHeldBackByAThreadAreAllSentWhenItsOutermostScopeEnds)
{
    // More queues than the held-back list takes, and one queue pushed twice:
    // every waiting consumer returns its events once the scopes end, and the
    // queues can be destroyed right after.
    const int kQueues = 20;
    std::vector<std::unique_ptr<CHmiEventQueue>> queues;
    for (int i = 0; i < kQueues; ++i) {
        queues.emplace_back(new CHmiEventQueue());
    }
    std::vector<CProbeEvent*> events;
    for (int i = 0; i < kQueues + 1; ++i) {
        events.push_back(CProbeEvent::create());
    }
    std::atomic<int> received{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < kQueues; ++i) {
        consumers.emplace_back([&, i] {
            for (int n = i == 0 ? 2 : 1; n > 0; --n) {
                CHmiEvent* e = queues[i]->pop(true);
                if (e != nullptr) {
                    ++received;
                }
            }
        });
    }
    threadSleep(20); // most consumers are waiting by now; either way they must return
    {
        // While any CDeferredSignals object lives on this thread, wake-ups from pushes are held
        // back. Ending inner sends none of them because outer is still open.
        CHmiEventQueue::CDeferredSignals outer;
        {
            CHmiEventQueue::CDeferredSignals inner;
            for (int i = 0; i < kQueues; ++i) {
                EXPECT_TRUE(queues[i]->push(events[i]));
            }
        }
        // A second push onto queue 0 while outer still lives gives consumer 0 its second event, so
        // kQueues + 1 events are received in all.
        EXPECT_TRUE(queues[0]->push_realtime(events[kQueues]));
    }
    for (std::thread& t : consumers) {
        t.join();
    }
    EXPECT_EQ(received.load(), kQueues + 1);
    // The queues are destroyed right after the consumers join. The events belong to no fixture
    // here, so they are freed by hand.
    queues.clear();
    for (CProbeEvent* e : events) {
        e->deleteEvent();
    }
}

TEST_F(EventQueueTest, WakeupsAreTraced)
{
    // The trace level is raised so that the capture records prints. Each wake-up prints a running
    // count, and the pop reports that it returned on wake-up 2.
    evltest::CScopeLevel level("EvLoop_EventQueue_externalWakeup", 0x40);
    CHmiDiagCapture cap;
    m_queue.externalWakeup();
    m_queue.externalWakeup();
    m_queue.pop(false);
    EXPECT_EQ(cap.prints(), (std::vector<std::string>{"EventQueue externalWakeup 1", "EventQueue externalWakeup 2",
                                                      "EventQueue pop return on externalWakeup 2"}));
}

// handleThreshold moves the static counter HMI_QUEUE_Threshold, and each step is checked against
// the starting value. With (5, 10): 9 leaves it at 0, 10 raises it to 1, 7 lies inside the band
// and keeps 1, 4 falls below 5 and lowers it to 0, and 10 raises it again.
TEST(QueueThreshold, HysteresisMovesTheProcessCounter)
{
    struct Step {
        unsigned int length;
        int counter;
    };
    const int base = CHmiQueueThresHold::HMI_QUEUE_Threshold;
    {
        CHmiQueueThresHold t(5, 10);
        for (Step s : {Step{9, 0}, Step{10, 1}, Step{7, 1}, Step{4, 0}, Step{10, 1}}) {
            t.handleThreshold(s.length);
            EXPECT_EQ(CHmiQueueThresHold::HMI_QUEUE_Threshold - base, s.counter) << "length " << s.length;
        }
        // A length of 0 lowers the counter again, so the next block starts from the same base.
        t.handleThreshold(0);
    }
    {
        CHmiDiagCapture cap;
        // Equal bounds trip the assert, but the object still works with no band: 10 raises the
        // counter and 9 lowers it at once.
        CHmiQueueThresHold t(10, 10);
        EXPECT_TRUE(cap.hasAssert("m_nThresholdMax > m_nThresholdMin"));
        for (Step s : {Step{9, 0}, Step{10, 1}, Step{9, 0}}) {
            t.handleThreshold(s.length);
            EXPECT_EQ(CHmiQueueThresHold::HMI_QUEUE_Threshold - base, s.counter) << "length " << s.length;
        }
    }
}
