/*
 * Tests the threading and timing layer. This covers the COSThread life cycle, where init, run,
 * onStop and exit are recorded from the worker thread. It also covers recursive and timed COSMutex
 * locking, CHmiSingleLock, COSSemaphore counts and time-outs, the system clocks, the process ID,
 * and CHmiDeadline. CRecordingThread blocks in run on a semaphore until onStop sets its stop flag
 * and wakeUp releases the semaphore. That order is what lets stopThread end it. The deadline tests
 * check saturation and the arithmetic on 64-bit microsecond values, both directly and through
 * timespec conversion.
 */
#include "CHmiDeadline.h"
#include "CHmiSingleLock.h"
#include "COSMutex.h"
#include "COSProcess.h"
#include "COSSemaphore.h"
#include "COSThread.h"
#include "HmiDiagCapture.h"
#include "HmiPlatform.h"
#include "HmiTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// Records the hook order and where each hook ran.
class CRecordingThread : public COSThread {
public:
    explicit CRecordingThread(bool initResult = true) : m_bInitResult(initResult) {}
    // Stops the worker before the members it uses are destroyed, including when an assertion
    // leaves a test early.
    ~CRecordingThread() override { stopThread(); }

    // Returns a copy under the mutex, because the hooks append from the worker thread.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_events;
    }
    std::atomic<bool> m_bStop{false};
    // Filled in by init on the worker thread and read by the test thread afterwards, hence atomic.
    std::atomic<COSThread*> m_pSeenSelf{nullptr};
    std::atomic<unsigned> m_nTid{0};
    COSSemaphore m_wake{0};
    // 16 bytes: at most 15 name characters plus the terminator.
    char m_szName[16] = {0};

protected:
    // Runs on the new thread. Its return value decides whether run is called; exit is recorded in
    // either case.
    bool init() override
    {
        record("init");
        m_pSeenSelf = getCurrentThreadObj();
        m_nTid = threadGetCurrentID();
        hmi_thread_get_name(m_szName, sizeof m_szName);
        return m_bInitResult;
    }
    // Blocks on m_wake until onStop has set m_bStop; each give from wakeUp lets the loop test the
    // flag again.
    void run() override
    {
        record("run");
        while (!m_bStop) {
            m_wake.take();
        }
    }
    void exit() override { record("exit"); }
    // Records whether a kill was requested, then sets the flag that ends the loop in run.
    bool onStop(bool bSendKill) override
    {
        record(bSendKill ? "onStop(kill)" : "onStop");
        m_bStop = true;
        return true;
    }
    // Releases run from take so it sees the stop flag.
    void wakeUp() override { m_wake.give(); }

private:
    void record(const char* e)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_events.emplace_back(e);
    }
    bool m_bInitResult;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

TEST(COSThread, HooksRunInOrderOnTheNewThread)
{
    CRecordingThread t;
    // The stack is 65536, the priority 10, and the last argument waits for init to finish.
    ASSERT_TRUE(t.startThread("RecorderThreadLongName", 65536, 10, true));
    // init ran before startThread returned (wait flag set)
    EXPECT_EQ(t.m_pSeenSelf.load(), &t);
    EXPECT_NE(t.m_nTid.load(), threadGetCurrentID());
    EXPECT_STREQ(t.m_szName, "RecorderThreadL"); // kernel keeps 15 characters
    EXPECT_TRUE(t.isRunning());
    EXPECT_FALSE(t.startThread("again", 0, 0, false)) << "a running thread cannot be started twice";
    EXPECT_TRUE(t.stopThread(true));
    EXPECT_FALSE(t.isRunning());
    // The hooks were recorded in the order init, run, onStop, exit, and stopThread(true) reached
    // onStop with its kill flag set.
    EXPECT_EQ(t.events(), (std::vector<std::string>{"init", "run", "onStop(kill)", "exit"}));
}

TEST(COSThread, FailedInitSkipsRunAndIsReported)
{
    CRecordingThread t(false);
    // init returning false makes a waiting start report failure.
    EXPECT_FALSE(t.startThread("failing", 0, 0, true));
    EXPECT_TRUE(t.join());
    // run is skipped, but exit still follows init.
    EXPECT_EQ(t.events(), (std::vector<std::string>{"init", "exit"}));
}

TEST(COSThread, StopOfUnstartedThreadAndRestart)
{
    CRecordingThread t;
    // A thread that was never started counts as already stopped.
    EXPECT_TRUE(t.stopThread()) << "nothing to stop";
    ASSERT_TRUE(t.startThread("first", 0, 0, false));
    EXPECT_TRUE(t.stopThread(false));
    // onStop left the flag set; clearing it makes the second run wait for its own stop instead of
    // returning at once.
    t.m_bStop = false;
    ASSERT_TRUE(t.startThread("second", 0, 0, true));
    EXPECT_TRUE(t.stopThread());
    // Two full rounds of init, run, onStop and exit make eight events.
    EXPECT_EQ(t.events().size(), 8u);
}

TEST(COSThread, PriorityNeverFailsStart)
{
    // Whether or not the process may use real-time scheduling, starts succeed.
    for (int prio : {0, 1, 12, 63, 200}) {
        CRecordingThread t;
        ASSERT_TRUE(t.startThread("prio", 32768, prio, true)) << prio;
        EXPECT_TRUE(t.stopThread());
        if (prio <= 0) {
            // A priority of zero or less never gives real-time scheduling.
            EXPECT_FALSE(t.hasRealtimePriority());
        }
    }
}

TEST(COSThread, CurrentThreadObjIsStablePerThread)
{
    // Even a thread that no COSThread started, such as this one or a std::thread, gets an object,
    // and that object is the same on every call from the same thread.
    COSThread* mine = COSThread::getCurrentThreadObj();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(COSThread::getCurrentThreadObj(), mine);
    COSThread* other = nullptr;
    COSThread* otherAgain = nullptr;
    std::thread th([&] {
        other = COSThread::getCurrentThreadObj();
        otherAgain = COSThread::getCurrentThreadObj();
    });
    th.join();
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(other, otherAgain);
    EXPECT_NE(other, mine);
}

TEST(COSMutex, IsRecursiveAndExcludesOtherThreads)
{
    COSMutex m;
    CHmiSingleLock outer(m);
    ASSERT_TRUE(outer.isLocked());
    {
        // The same thread locks again through the pointer overload and does not block.
        CHmiSingleLock inner(&m); // same thread: no deadlock
        EXPECT_TRUE(inner.isLocked());
    }
    int otherTry = -1;
    std::thread th([&] { otherTry = m.tryLock(); });
    th.join();
    // tryLock returns 0 on success, so a non-zero value means the other thread was refused.
    EXPECT_NE(otherTry, 0) << "still held once by this thread";
    outer.unlock();
    std::thread th2([&] {
        otherTry = m.tryLock();
        // When it got the lock, the other thread releases it again so the mutex is free when it is
        // destroyed.
        if (otherTry == 0) {
            m.unlock();
        }
    });
    th2.join();
    EXPECT_EQ(otherTry, 0);
}

TEST(COSMutex, TimedLockTimesOut)
{
    COSMutex m;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread th([&] {
        m.lock();
        held = true;
        while (!release) {
            threadSleep(1);
        }
        m.unlock();
    });
    // Waits until the worker holds the mutex, so the timed lock below really has to wait.
    while (!held) {
        threadSleep(1);
    }
    // The time-out is reported as ETIMEDOUT, and 0 means the lock was taken.
    EXPECT_EQ(m.lockWithTimeOut(20), ETIMEDOUT);
    release = true;
    th.join();
    EXPECT_EQ(m.lockWithTimeOut(10000), 0);
    m.unlock();
}

TEST(CHmiSingleLock, FailedLockPrintsReason)
{
    CHmiDiagCapture cap;
    // A null mutex cannot be locked; the lock stays unlocked and prints the reason.
    CHmiSingleLock lock(static_cast<COSMutex*>(nullptr));
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(cap.printed("mutex locking failed: "));
}

TEST(COSSemaphore, CountsAndTimeouts)
{
    COSSemaphore s(2);
    EXPECT_TRUE(s.trytake());
    EXPECT_TRUE(s.take());
    // Starting from 2, one trytake and one take leave the count at 0.
    EXPECT_FALSE(s.trytake());
    unsigned long long t0 = hmi_monotonic_ms();
    EXPECT_FALSE(s.takeWithTimeOut(30));
    // Measured on the monotonic clock, so changes to the wall clock cannot shorten the wait.
    EXPECT_GE(hmi_monotonic_ms() - t0, 30u) << "a time-out never returns early";
    EXPECT_TRUE(s.give());
    EXPECT_TRUE(s.takeWithTimeOut(0)) << "an available count is taken even with a zero time-out";
    EXPECT_EQ(s.getCount(), 0u);
}

TEST(COSSemaphore, GiveFromAnotherThreadWakesWaiter)
{
    COSSemaphore s(0);
    std::thread th([&] { s.give(); });
    EXPECT_TRUE(s.takeWithTimeOut(60000));
    th.join();
}

TEST(Clocks, SysClkAndSysTimeAreMonotonicAndConsistent)
{
    unsigned long long t1 = getSysTime();
    unsigned int c1 = getSysClk();
    threadSleep(15);
    unsigned long long t2 = getSysTime();
    unsigned int c2 = getSysClk();
    // getSysTime counts microseconds, so 15 ms is at least 15000.
    EXPECT_GE(t2 - t1, 15000u);
    // getSysClk counts milliseconds; the bound allows one less than the 15 ms slept.
    EXPECT_GE(c2 - c1, 14u);
    EXPECT_EQ(processGetPID(), static_cast<unsigned>(getpid()));
    ASSERT_NE(COSProcess::m_pProcess, nullptr);
    // The process object exists without the test creating one, and its ID is the low byte of the
    // PID.
    EXPECT_EQ(COSProcess::m_pProcess->getID(), static_cast<unsigned char>(getpid() & 0xFF));
}

} // namespace

TEST(CHmiDeadline, ExpiresOnceItsTimeHasPassedAndNeverDoesNot)
{
    const CHmiDeadline now(0);
    EXPECT_TRUE(now.isExpired());
    EXPECT_EQ(now.remainingMs(), 0u);
    EXPECT_EQ(now.remainingPollMs(), 0);

    const CHmiDeadline later(60000);
    EXPECT_FALSE(later.isExpired());
    EXPECT_GT(later.remainingMs(), 50000u);
    EXPECT_LE(later.remainingMs(), 60000u);
    // remainingMs(limit) caps the answer at the limit: 10 instead of about 60000.
    EXPECT_EQ(later.remainingMs(10), 10u);

    // A huge wait saturates instead of wrapping into the past.
    const CHmiDeadline far(~0ULL / 2);
    EXPECT_FALSE(far.isExpired());
    // remainingPollMs returns an int poll time-out, clamped to INT_MAX; for a deadline of never it
    // returns -1, meaning wait without limit.
    EXPECT_EQ(far.remainingPollMs(), INT_MAX);

    const CHmiDeadline never = CHmiDeadline::never();
    EXPECT_TRUE(never.isNever());
    EXPECT_FALSE(never.isExpired());
    EXPECT_EQ(never.remainingPollMs(), -1);

    const CHmiDeadline soon(20);
    while (!soon.isExpired()) {
        // Sleeps 1 ms per check until the 20 ms pass.
        struct timespec ts = {0, 1000000};
        nanosleep(&ts, nullptr);
    }
    EXPECT_EQ(soon.remainingMs(), 0u);
}

// Deadlines and waits count 64-bit time: points in time past 2^31 seconds
// (2038-01-19 on the wall clock, or a monotonic clock that has run that long)
// keep their seconds, on a 32-bit target too.
TEST(CHmiDeadline, ArithmeticHoldsPastTwoToThe31Seconds)
{
    const unsigned long long s31 = 1ULL << 31; // seconds
    struct SCase {
        unsigned long long nowUs;
        unsigned long long waitMs;
        unsigned long long untilUs;
        long long sec;
        long nsec;
    };
    // The first case is 2^31-1 s plus 999999 us, plus 1 ms. That carries into the seconds and
    // gives 2^31 s and 999 us, so the timespec holds 999000 ns. The second case is 2^31 s plus
    // 1500 ms, which gives 2^31+1 s and 500000000 ns.
    const SCase cases[] = {
        {(s31 - 1) * 1000000ULL + 999999ULL, 1, s31 * 1000000ULL + 999ULL, static_cast<long long>(s31), 999000L},
        {s31 * 1000000ULL, 1500, (s31 + 1) * 1000000ULL + 500000ULL, static_cast<long long>(s31 + 1), 500000000L},
        {(1ULL << 32) * 1000000ULL, 10000, ((1ULL << 32) + 10) * 1000000ULL,
         static_cast<long long>((1ULL << 32) + 10), 0},
        {4102444800ULL * 1000000ULL, 86400000ULL, 4102531200ULL * 1000000ULL, 4102531200LL, 0}, // 2100-01-02
    };
    for (const SCase& c : cases) {
        const unsigned long long until = CHmiDeadline::untilUs(c.nowUs, c.waitMs);
        EXPECT_EQ(until, c.untilUs);
        // leftMs recovers the wait that was added, and 0 once the deadline is reached.
        EXPECT_EQ(CHmiDeadline::leftMs(c.nowUs, until), c.waitMs);
        EXPECT_EQ(CHmiDeadline::leftMs(until, until), 0u);
        const struct timespec ts = CHmiDeadline::toTimespec(until);
        EXPECT_EQ(static_cast<long long>(ts.tv_sec), c.sec);
        EXPECT_EQ(ts.tv_nsec, c.nsec);

        struct timespec moved = CHmiDeadline::toTimespec(c.nowUs);
        // Adding milliseconds straight to a timespec must carry the nanoseconds into the seconds
        // the same way.
        hmi_timespec_add_ms(&moved, c.waitMs);
        EXPECT_EQ(static_cast<long long>(moved.tv_sec), c.sec);
        EXPECT_EQ(moved.tv_nsec, c.nsec);
    }
    // A wait that would pass the end of the clock's range saturates.
    EXPECT_EQ(CHmiDeadline::untilUs(~0ULL - 10, 1), ~0ULL);
    // leftMs rounds a partial millisecond up: ~0 us is ~0/1000 whole milliseconds plus 615 us, so
    // one more.
    EXPECT_EQ(CHmiDeadline::leftMs(0, ~0ULL), ~0ULL / 1000ULL + 1);
}
