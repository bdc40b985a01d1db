// Threads, locks, semaphores and the clock of the execution core.
#include "AutoLock.h"
#include "HmiPlatform.h"
#include "HmiTestWait.h"
#include "Lock.h"
#include "Semaphore.h"
#include "Sys.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using kvz::AutoLock;
using kvz::Lock;
using kvz::Runnable;
using kvz::Semaphore;
using kvz::Sys;
using kvz::Thread;

namespace {

// Records what its thread saw: its name, its argument, its own join result.
class RecordingThread : public Thread {
public:
    RecordingThread() {}
    explicit RecordingThread(const char* name) : Thread(name) {}
    // Runs on the new thread. It records the name as the system reports it, the pointer given to
    // start(), and the result of joining itself.
    void run() override
    {
        char buf[32] = {0};
        // The system's copy of the name is at most 15 characters long, as the cases in the first
        // test show.
        hmi_thread_get_name(buf, sizeof buf);
        seenName = buf;
        seenArgs = getArgs();
        // A thread joining itself must fail, so selfJoin ends up false.
        selfJoin = join();
        // Counts calls of this run(); it stays 0 when a Runnable given to start() runs instead.
        ++runs;
    }
    std::string seenName;
    void* seenArgs = nullptr;
    bool selfJoin = true;
    std::atomic<int> runs{0};
};

class SlowRunnable : public Runnable {
public:
    void run() override
    {
        // The 50 ms sleep keeps the work going long enough that join and the destructor really
        // have to wait for it.
        Thread::sleep(50);
        ++runs;
    }
    std::atomic<int> runs{0};
};

} // namespace

TEST(KvzThread, NamesItsThreadAfterItsOwnCopyOfTheName)
{
    struct Case {
        const char* given;   // null: default name
        const char* kernel;  // what the system shows (15 characters)
    } cases[] = {
        {nullptr, "kvz::Thread"},
        {"remote-io", "remote-io"},
        {"a-rather-long-thread-name", "a-rather-long-t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        char buf[64];
        std::unique_ptr<RecordingThread> t;
        if (c.given == nullptr) {
            t.reset(new RecordingThread());
        } else {
            // The name is copied into a stack buffer that is then overwritten, so getName() still
            // matching c.given shows that the Thread stored its own copy.
            strcpy(buf, c.given);
            t.reset(new RecordingThread(buf));
            strcpy(buf, "overwritten");  // the thread keeps its own copy
        }
        ASSERT_TRUE(t->start());
        EXPECT_TRUE(t->join());
        EXPECT_EQ(t->seenName, c.kernel);
        // getName() returns the full name even when the system's copy is cut, for example
        // "a-rather-long-thread-name" against "a-rather-long-t".
        EXPECT_STREQ(t->getName(), c.given == nullptr ? "kvz::Thread" : c.given);
    }
}

TEST(KvzThread, StartsOnceWithItsArgumentAndJoinsOnce)
{
    int first = 1;
    int second = 2;
    RecordingThread t;
    EXPECT_FALSE(t.join()) << "a thread never started cannot be joined";
    // A plain pointer reaches run() through getArgs(); the thread's own run() is called.
    ASSERT_TRUE(t.start(&first));
    EXPECT_FALSE(t.start(&second)) << "a second start does nothing";
    EXPECT_TRUE(t.join());
    // A second join after a successful one returns false.
    EXPECT_FALSE(t.join());
    EXPECT_EQ(t.runs.load(), 1);
    EXPECT_EQ(t.seenArgs, &first);
    EXPECT_FALSE(t.selfJoin) << "a thread cannot join itself";
}

TEST(KvzThread, RunsAGivenRunnableInsteadOfItself)
{
    RecordingThread t;
    SlowRunnable r;
    // Given a Runnable, start() calls r.run() on the new thread instead of t's own run(), so
    // t.runs stays 0.
    ASSERT_TRUE(t.start(&r));
    EXPECT_FALSE(t.start(&r));
    EXPECT_TRUE(t.join());
    EXPECT_EQ(r.runs.load(), 1);
    EXPECT_EQ(t.runs.load(), 0);
}

TEST(KvzThread, DestructorWaitsForARunningThread)
{
    SlowRunnable r;
    {
        Thread t;
        // The scope ends while r is still sleeping; the destructor has to wait for it, or runs
        // would still be 0 at the check.
        ASSERT_TRUE(t.start(&r));
    }
    EXPECT_EQ(r.runs.load(), 1);
}

TEST(KvzThread, InterruptIsSeenByTheLoopingThread)
{
    class Poller : public Thread {
    public:
        void run() override
        {
            while (!interrupted()) {
                // Polling with a 1 ms sleep lets the loop end soon after interrupt() is called.
                Thread::sleep(1);
            }
            done = true;
        }
        std::atomic<bool> done{false};
    } t;
    EXPECT_FALSE(t.interrupted());
    ASSERT_TRUE(t.start());
    t.interrupt();
    EXPECT_TRUE(t.interrupted());
    // done turns true only after the loop has seen the flag; waitUntil bounds how long the test
    // waits for it.
    EXPECT_TRUE(hmitest::waitUntil([&] { return t.done.load(); }));
    EXPECT_TRUE(t.join());
}

TEST(KvzThread, SleepLastsAtLeastTheTimeGiven)
{
    for (unsigned int ms : {0u, 7u, 1200u}) {
        SCOPED_TRACE(ms);
        const int64_t t0 = Sys::now();
        Thread::sleep(ms);
        // Sys::now() is in nanoseconds, so ms is scaled by 1000000; the sleep may last longer than
        // asked but never shorter.
        EXPECT_GE(Sys::now() - t0, static_cast<int64_t>(ms) * 1000000);
    }
}

TEST(KvzSys, NowIsMonotonicNanoseconds)
{
    int64_t last = Sys::now();
    EXPECT_GT(last, 0);
    for (int i = 0; i < 1000; ++i) {
        const int64_t t = Sys::now();
        ASSERT_GE(t, last);
        last = t;
    }
    hmi_sleep_ms(20);
    EXPECT_GE(Sys::now() - last, 20 * 1000000LL) << "the scale is nanoseconds";
    // NEVER is the largest int64_t.
    EXPECT_EQ(Sys::NEVER, INT64_MAX);
}

TEST(KvzLock, TimedLockFailsWhileHeldAndSucceedsOnceFree)
{
    Lock lock;
    Semaphore held;
    Semaphore release;
    Thread holder;
    class Hold : public Runnable {
    public:
        Hold(Lock& l, Semaphore& h, Semaphore& r) : lock(l), held(h), release(r) {}
        // Takes the lock on the holder thread and signals held, then keeps the lock until release
        // is signalled or 10 s pass.
        void run() override
        {
            lock.lock();
            held.signal();
            release.wait(10000);
            lock.unlock();
        }
        Lock& lock;
        Semaphore& held;
        Semaphore& release;
    } hold(lock, held, release);
    ASSERT_TRUE(holder.start(&hold));
    // Waits until the holder owns the lock before timing the attempt that is expected to fail.
    ASSERT_TRUE(held.wait(10000));
    const int64_t t0 = Sys::now();
    EXPECT_FALSE(lock.lock(30));
    EXPECT_GE(Sys::now() - t0, 30 * 1000000LL) << "a time-out never returns early";
    release.signal();
    // After release, the holder unlocks, and the timed lock succeeds as soon as that happens.
    EXPECT_TRUE(lock.lock(10000));
    lock.unlock();
    EXPECT_TRUE(holder.join());
    EXPECT_TRUE(lock.lock());
    lock.unlock();
}

TEST(KvzLock, KeepsConcurrentUpdatesWhole)
{
    Lock lock;
    long counter = 0;
    class Adder : public Runnable {
    public:
        Adder(Lock& l, long& c) : lock(l), counter(c) {}
        void run() override
        {
            for (int i = 0; i < 20000; ++i) {
                // AutoLock holds the lock for each single increment; without it, concurrent ++
                // could lose updates and counter would fall short of 80000.
                AutoLock guard(lock);
                ++counter;
            }
        }
        Lock& lock;
        long& counter;
    } adder(lock, counter);
    // All four threads share the same adder, so its run() executes on four threads at once against
    // one counter.
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(new Thread());
        ASSERT_TRUE(threads.back()->start(&adder));
    }
    for (auto& t : threads) {
        EXPECT_TRUE(t->join());
    }
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(KvzSemaphore, GivesOutItsInitialCount)
{
    struct Case {
        int initial;
        int takes;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {-2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        Semaphore sem(c.initial);
        int taken = 0;
        // wait(1) gives up after 1 ms once the count is used up; the limit of 10 stops the loop if
        // waits never fail.
        while (taken < 10 && sem.wait(1)) {
            ++taken;
        }
        EXPECT_EQ(taken, c.takes);
        // Whatever the initial count, one signal lets exactly one untimed wait succeed; a negative
        // start does not use it up.
        sem.signal();
        EXPECT_TRUE(sem.wait());
    }
}

TEST(KvzSemaphore, SignalFromAnotherThreadEndsAWait)
{
    Semaphore sem;
    class Signaller : public Runnable {
    public:
        explicit Signaller(Semaphore& s) : sem(s) {}
        void run() override
        {
            // The signal comes after the main thread is most likely already waiting, so the wait
            // has to be woken from another thread.
            Thread::sleep(20);
            sem.signal();
        }
        Semaphore& sem;
    } signaller(sem);
    Thread t;
    ASSERT_TRUE(t.start(&signaller));
    EXPECT_TRUE(sem.wait(10000));
    EXPECT_FALSE(sem.wait(10)) << "one signal, one take";
    EXPECT_TRUE(t.join());
}
