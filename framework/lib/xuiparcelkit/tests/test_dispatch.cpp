// Handlers, the dispatcher's queue and its looper pool.
#include "AbstractHandler.h"
#include "Dispatcher.h"
#include "HmiTestWait.h"
#include "Looper.h"
#include "Semaphore.h"
#include "Sys.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using kvz::AbstractHandler;
using kvz::Dispatcher;
using kvz::Looper;
using kvz::Semaphore;
using kvz::Sys;
using kvz::Thread;

namespace {

// The tests treat handler times and Sys::now() as nanoseconds, so one millisecond is 1e6.
const int64_t kMs = 1000000LL;

// Threads of this process at the moment.
size_t threadCount()
{
    size_t n = 0;
    // Each entry under /proc/self/task is one thread of this process, which ties these counts to
    // Linux.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// The threads of the process before a test starts its own. A sanitizer may
// start a helper thread of its own once the first thread has been created:
// one thread started and joined first lets it appear before the count.
size_t settledThreadCount()
{
    std::thread([] {}).join();
    return threadCount();
}

// Collects handler ids under a mutex, because handlers add from looper threads while the test
// polls.
class Recorder {
public:
    void add(int id)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_order.push_back(id);
    }
    std::vector<int> order()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_order;
    }
    // size goes through order(), so it takes a locked copy of the whole vector.
    size_t size() { return order().size(); }

private:
    std::mutex m_mutex;
    std::vector<int> m_order;
};

// A handler due at a set time. It records its runs; with a gate it tells
// 'started' and blocks until the gate opens; with repeats it asks to run
// again that many times.
class TestHandler : public AbstractHandler {
public:
    TestHandler(Dispatcher& d, int id, int64_t time, Recorder* rec = nullptr)
        : AbstractHandler(d), m_id(id), m_time(time), m_rec(rec)
    {
    }
    // m_time is atomic because setTime runs on the test thread while the dispatcher may read the
    // time on another.
    int64_t getExecTime() override { return m_time.load(); }
    bool execute() override
    {
        // Taken first, so ranAt marks when the dispatcher started the handler.
        ranAt.store(Sys::now());
        if (m_rec != nullptr) {
            m_rec->add(m_id);
        }
        // When gate is set, started must be set too; the 10 s bound lets a test that never opens
        // the gate still finish.
        if (gate != nullptr) {
            started->signal();
            gate->wait(10000);
        }
        ++runs;
        // Each repeat sets RESCHEDULE and returns true, which the dispatcher takes as a request to
        // run again; wantsAgain returns true without the flag, and the test below expects no
        // re-run from it.
        if (repeats > 0) {
            --repeats;
            setFlags(RESCHEDULE);
            return true;
        }
        return wantsAgain;
    }
    void setTime(int64_t t) { m_time.store(t); }

    // Public and mostly atomic because the tests read them while the handler runs on a looper;
    // repeats and wantsAgain are set before scheduling.
    std::atomic<int> runs{0};
    std::atomic<int64_t> ranAt{0};
    Semaphore* gate = nullptr;
    Semaphore* started = nullptr;
    int repeats = 0;
    bool wantsAgain = false;

private:
    int m_id;
    std::atomic<int64_t> m_time;
    Recorder* m_rec;
};

// Runs handlers due at 'times' (queued in that order while the only looper is
// held by a blocker) and returns their indexes in the order they ran.
std::vector<int> runOrder(const std::vector<int64_t>& times, bool requeueFirst = false)
{
    // With one looper, the blocker holds it and every later handler waits in the queue until the
    // gate opens, so the run order is the queue order.
    Dispatcher d(1, 1);
    Semaphore started;
    Semaphore gate;
    Recorder rec;
    TestHandler blocker(d, -1, 0);
    blocker.gate = &gate;
    blocker.started = &started;
    d.scheduleHandler(blocker);
    // Waiting for started makes sure the blocker is running, not still queued, before the others
    // are added.
    EXPECT_TRUE(started.wait(10000));
    std::vector<std::unique_ptr<TestHandler>> handlers;
    for (size_t i = 0; i < times.size(); ++i) {
        handlers.emplace_back(new TestHandler(d, static_cast<int>(i), times[i], &rec));
        d.scheduleHandler(*handlers.back());
        EXPECT_TRUE(d.containsHandler(handlers.back().get()));
    }
    if (requeueFirst) {
        // Scheduled again while queued: it moves, it is not queued twice.
        handlers[0]->setTime(times.back() + 1);
        d.scheduleHandler(*handlers[0]);
    }
    gate.signal();
    EXPECT_TRUE(hmitest::waitUntil([&] { return rec.size() == times.size(); }));
    // Shutdown comes before the checks so no looper still touches the handlers; each must have run
    // exactly once and left the queue.
    d.shutdown();
    for (auto& h : handlers) {
        EXPECT_EQ(h->runs.load(), 1);
        EXPECT_FALSE(d.containsHandler(h.get()));
    }
    return rec.order();
}

} // namespace

TEST(KvzDispatcherQueue, RunsDueHandlersInQueueOrder)
{
    // Traced for {2, 1, 1}: 0 is the head; 1 is strictly earlier and becomes the head; the second
    // 1 equals the head and goes after it; the order is 1, 2, 0.
    struct Case {
        const char* name;
        std::vector<int64_t> times;
        std::vector<int> expected;
    } cases[] = {
        {"equal times: head, then newest first", {5, 5, 5}, {0, 2, 1}},
        {"four equal times", {4, 4, 4, 4}, {0, 3, 2, 1}},
        {"ascending", {1, 2, 3}, {0, 1, 2}},
        {"descending: each becomes the head", {3, 2, 1}, {2, 1, 0}},
        {"strictly earlier becomes head; equal to it goes after it", {2, 1, 1}, {1, 2, 0}},
        {"equal to a queued one goes before it", {1, 2, 2}, {0, 2, 1}},
        {"between two", {1, 3, 2}, {0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runOrder(c.times), c.expected);
    }
}

TEST(KvzDispatcherQueue, SchedulingAQueuedHandlerMovesIt)
{
    // The first handler is moved behind the others and still runs once.
    EXPECT_EQ(runOrder({1, 2, 3}, true), (std::vector<int>{1, 2, 0}));
}

TEST(KvzDispatcher, PastDueHandlerRunsAtOnceOnAnIdleLooper)
{
    Dispatcher d(1, 1);
    // With nothing queued, getNextTimeout is 60000 ms.
    EXPECT_EQ(d.getNextTimeout(), 60000 * kMs) << "with nothing queued a looper waits a minute";
    ASSERT_TRUE(hmitest::waitUntil([&] { return d.getIdleLooperCount() == 1; }));
    // Well within the minute the waiting looper would otherwise sleep.
    TestHandler later(d, 1, Sys::now() + 3600 * 1000 * kMs);
    d.scheduleHandler(later);
    // Due a second ago, it must run at once, even though the looper is waiting for the later
    // handler.
    TestHandler past(d, 2, Sys::now() - 1000 * kMs);
    d.scheduleHandler(past);
    EXPECT_TRUE(hmitest::waitUntil([&] { return past.runs.load() == 1; }));
    EXPECT_EQ(later.runs.load(), 0);
    EXPECT_TRUE(d.containsHandler(&later));
    // The next timeout now follows the hour-away handler, so it is well above 3000 s.
    EXPECT_GT(d.getNextTimeout(), 3000 * 1000 * kMs);

    // 50 ms ahead; the run time is checked against this value.
    const int64_t due = Sys::now() + 50 * kMs;
    TestHandler soon(d, 3, due);
    d.scheduleHandler(soon);
    EXPECT_TRUE(hmitest::waitUntil([&] { return soon.runs.load() == 1; }));
    EXPECT_GE(soon.ranAt.load(), due) << "a handler never runs before its time";
    d.shutdown();
}

TEST(KvzDispatcher, RunsAgainOnlyWhenAskedToBeHandedBack)
{
    struct Case {
        const char* name;
        int repeats;       // runs asked for with the hand-back bit
        bool wantsAgain;   // returns true without the bit
        int expectedRuns;
    } cases[] = {
        {"hand-back bit set four times", 4, false, 5},
        {"true without the bit", 0, true, 1},
        {"false", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatcher d(1, 2);
        TestHandler h(d, 1, 0);
        h.repeats = c.repeats;
        h.wantsAgain = c.wantsAgain;
        d.scheduleHandler(h);
        EXPECT_TRUE(hmitest::waitUntil([&] { return h.runs.load() >= c.expectedRuns; }));
        // A handler queued after any re-run has finished tells when to look.
        TestHandler sentinel(d, 2, Sys::now() + 20 * kMs);
        d.scheduleHandler(sentinel);
        EXPECT_TRUE(hmitest::waitUntil([&] { return sentinel.runs.load() == 1; }));
        d.shutdown();
        EXPECT_EQ(h.runs.load(), c.expectedRuns);
        // RESCHEDULE must not stay set once the handler has stopped running again.
        EXPECT_EQ(h.getFlags() & AbstractHandler::RESCHEDULE, 0u);
    }
}

TEST(KvzDispatcher, LimitsAndIdlePeriodAreSane)
{
    struct Case {
        unsigned int lower, upper;
        unsigned int expLower, expUpper;
    } cases[] = {{1, 3, 1, 3}, {0, 0, 1, 1}, {3, 1, 3, 3}, {2, 2, 2, 2}};
    for (const Case& c : cases) {
        // Traces each case as a two-digit number, for example 13 for limits 1 and 3.
        SCOPED_TRACE(c.lower * 10 + c.upper);
        Dispatcher d(c.lower, c.upper);
        EXPECT_EQ(d.getLowerLimit(), c.expLower);
        EXPECT_EQ(d.getUpperLimit(), c.expUpper);
        EXPECT_EQ(d.getLooperCount(), c.expLower);
        EXPECT_EQ(d.getIdlePeriod(), 60000 * kMs);
    }
}

TEST(KvzDispatcherPool, GrowsUnderABurstAndShrinksBackWhenIdle)
{
    // Lower limit 1, upper limit 3 and an idle period of 200 ms.
    Dispatcher d(1, 3, 200 * kMs);
    EXPECT_EQ(d.getLooperCount(), 1u);
    Semaphore started;
    Semaphore gate;
    std::vector<std::unique_ptr<TestHandler>> burst;
    for (int i = 0; i < 4; ++i) {
        burst.emplace_back(new TestHandler(d, i, 0));
        burst.back()->gate = &gate;
        burst.back()->started = &started;
        d.scheduleHandler(*burst.back());
    }
    // Three handlers blocked at once need three loopers; the fourth waits.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(started.wait(10000)) << "pool did not grow to three";
    }
    EXPECT_EQ(d.getLooperCount(), 3u);
    // 50 ms without a fourth start shows the fourth handler stays queued.
    EXPECT_FALSE(started.wait(50)) << "a fourth looper beyond the upper limit";
    EXPECT_EQ(d.getLooperCount(), 3u);
    // Four signals release the three blocked handlers and the fourth one once it runs.
    for (int i = 0; i < 4; ++i) {
        gate.signal();
    }
    EXPECT_TRUE(hmitest::waitUntil([&] {
        for (auto& h : burst) {
            if (h->runs.load() != 1) {
                return false;
            }
        }
        return true;
    }));
    // Idle for the (short) idle period, the extra loopers leave.
    EXPECT_TRUE(hmitest::waitUntil([&] { return d.getLooperCount() == 1; }))
        << d.getLooperCount() << " loopers left";
    // The one left still serves.
    TestHandler after(d, 9, 0);
    d.scheduleHandler(after);
    EXPECT_TRUE(hmitest::waitUntil([&] { return after.runs.load() == 1; }));
    d.shutdown();
}

TEST(KvzDispatcherPool, NeverShrinksBelowTheLowerLimit)
{
    // With a 20 ms idle period, 300 ms of idling gives many chances to shrink, yet the two loopers
    // stay.
    Dispatcher d(2, 4, 20 * kMs);
    Thread::sleep(300);  // many idle periods
    EXPECT_EQ(d.getLooperCount(), 2u);
}

TEST(KvzDispatcherPool, RemoveLooperIsRefusedAtTheLowerLimitOrOffTheStack)
{
    Dispatcher d(1, 1);
    ASSERT_TRUE(hmitest::waitUntil([&] { return d.getIdleLooperCount() == 1; }));
    // Pushed onto the idle stack only to test the stack calls; no thread runs it.
    Looper stranger(d);  // never started
    d.pushLooper(&stranger);
    EXPECT_TRUE(d.containsLooper(&stranger));
    // Refused because removal would drop the pool below its lower limit of 1; the stranger stays.
    EXPECT_FALSE(d.removeLooper(&stranger)) << "the pool is at its lower limit";
    EXPECT_TRUE(d.containsLooper(&stranger));
    EXPECT_EQ(d.getLooperCount(), 1u);
    // popLooper takes only the top of the stack: the stranger was pushed last and is taken once,
    // and the second pop finds another looper on top.
    EXPECT_TRUE(d.popLooper(&stranger));
    EXPECT_FALSE(d.popLooper(&stranger)) << "only the top of the stack is taken";
    EXPECT_FALSE(d.containsLooper(&stranger));
    EXPECT_FALSE(d.removeLooper(&stranger));
    EXPECT_EQ(d.getIdleLooperCount(), 1u);
}

TEST(KvzDispatcherLifecycle, ShutdownEndsEveryLooperThread)
{
    const size_t before = settledThreadCount();
    Dispatcher d(3, 5);
    // The constructor starts one thread per looper, three for a lower limit of 3.
    EXPECT_EQ(threadCount(), before + 3);
    // A handler still running when shutdown starts finishes first.
    Semaphore started;
    Semaphore gate;
    TestHandler busy(d, 1, 0);
    busy.gate = &gate;
    busy.started = &started;
    d.scheduleHandler(busy);
    ASSERT_TRUE(started.wait(10000));
    // Opens the gate 50 ms later from another thread while the main thread is inside shutdown, so
    // shutdown has to wait for the running handler.
    class Opener : public kvz::Runnable {
    public:
        explicit Opener(Semaphore& g) : gate(g) {}
        void run() override
        {
            Thread::sleep(50);
            gate.signal();
        }
        Semaphore& gate;
    } opener(gate);
    Thread t;
    ASSERT_TRUE(t.start(&opener));
    d.shutdown();
    EXPECT_EQ(busy.runs.load(), 1);
    EXPECT_TRUE(t.join());
    EXPECT_TRUE(hmitest::waitUntil([&] { return threadCount() == before; }))
        << threadCount() - before << " threads left";
    // Nothing runs after shutdown, and a second shutdown is harmless.
    TestHandler late(d, 2, 0);
    d.scheduleHandler(late);
    d.shutdown();
    EXPECT_EQ(late.runs.load(), 0);
}

TEST(KvzDispatcherLifecycle, CreateAndDestroyRacingWithDueWorkLeavesNothing)
{
    const size_t before = settledThreadCount();
    // A thousand create-and-destroy cycles, half with a due handler queued, exercise a looper
    // taking work while the destructor runs.
    for (int i = 0; i < 1000; ++i) {
        // The handler outlives its dispatcher: destruction unqueues it.
        std::unique_ptr<TestHandler> h;
        {
            Dispatcher d(1, 2);
            h.reset(new TestHandler(d, i, 0));
            if (i % 2 == 0) {
                d.scheduleHandler(*h);
            }
        }
        h.reset();
    }
    // Every looper thread has ended once the count is back to its starting value.
    EXPECT_TRUE(hmitest::waitUntil([&] { return threadCount() == before; }));
}

TEST(KvzDispatcherLifecycle, HandlerDestroyedWhileQueuedLeavesTheQueue)
{
    Dispatcher d(1, 2);
    // Due 30 ms ahead, then destroyed while it is still queued.
    std::unique_ptr<TestHandler> gone(new TestHandler(d, 1, Sys::now() + 30 * kMs));
    d.scheduleHandler(*gone);
    TestHandler* raw = gone.get();
    gone.reset();
    EXPECT_FALSE(d.containsHandler(raw));
    // Its time passes; the queue must not touch the freed handler.
    TestHandler sentinel(d, 2, Sys::now() + 60 * kMs);
    d.scheduleHandler(sentinel);
    EXPECT_TRUE(hmitest::waitUntil([&] { return sentinel.runs.load() == 1; }));
    d.shutdown();
}

TEST(KvzDispatcherLifecycle, ConcurrentSchedulersEachHandlerRuns)
{
    Dispatcher d(1, 4);
    const int kThreads = 4;
    const int kPerThread = 50;
    std::vector<std::unique_ptr<TestHandler>> handlers;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        handlers.emplace_back(new TestHandler(d, i, 0));
    }
    class Scheduler : public kvz::Runnable {
    public:
        Scheduler(Dispatcher& d, std::vector<std::unique_ptr<TestHandler>>& h, int first, int count)
            : disp(d), handlers(h), first(first), count(count)
        {
        }
        void run() override
        {
            // Each thread schedules its own 50 handlers 20 times; a queued handler scheduled again
            // is moved, not added twice.
            for (int round = 0; round < 20; ++round) {
                for (int i = first; i < first + count; ++i) {
                    disp.scheduleHandler(*handlers[i]);
                }
            }
        }
        Dispatcher& disp;
        std::vector<std::unique_ptr<TestHandler>>& handlers;
        int first;
        int count;
    };
    std::vector<std::unique_ptr<Scheduler>> schedulers;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        schedulers.emplace_back(new Scheduler(d, handlers, t * kPerThread, kPerThread));
        threads.emplace_back(new Thread("scheduler"));
        ASSERT_TRUE(threads.back()->start(schedulers.back().get()));
    }
    for (auto& t : threads) {
        EXPECT_TRUE(t->join());
    }
    EXPECT_TRUE(hmitest::waitUntil([&] {
        for (auto& h : handlers) {
            // Done when every handler has run at least once and none is still queued.
            if (h->runs.load() == 0 || d.containsHandler(h.get())) {
                return false;
            }
        }
        return true;
    }));
    // The pool stayed within its upper limit of four.
    EXPECT_LE(d.getLooperCount(), 4u);
    d.shutdown();
}
