// Event core throughput and latency, side by side with Boost.Asio doing the
// same work between two threads and a minimal mutex + condition-variable
// queue as the floor.
#include "CHmiDispatchInfo.h"
#include "CHmiEvent.h"
#include "CHmiMainDispatcher.h"
#include "CHmiProcUnit.h"
#include "CHmiTimer.h"
#include "CModHostManager.h"
#include "IHmiTimer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// One benchmark iteration is kBatch round trips or events. For example, 1,000 pings and 1,000
// pongs.
const int kBatch = 1000;        // round trips or events per benchmark iteration
const int kTimers = 10000;      // timers per churn iteration
// All bench events share this group. The three types below select the handler.
const unsigned short kGroup = 0x6E6E;
const unsigned short kPing = 1;
const unsigned short kPong = 2;
const unsigned short kData = 3;

// Empty init and free hooks. The macros supply create().
class CBenchEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CBenchEvent)
public:
    virtual void initEvent() {}
    virtual void freeEvent() {}
};
HMI_IMPLEMENT_EVENT(CBenchEvent)

CBenchEvent* makeEvent(unsigned short type)
{
    CBenchEvent* ev = CBenchEvent::create();
    // Group and type are encoded together, so the event reaches the handler registered for that
    // pair.
    ev->setDispatchInfo(CHmiDispatchInfo::encode(kGroup, type));
    return ev;
}

// Signals the benchmark thread once per batch.
struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void signal()
    {
        std::lock_guard<std::mutex> l(m);
        done = true;
        cv.notify_one();
    }
    void wait()
    {
        std::unique_lock<std::mutex> l(m);
        // The predicate covers a signal that comes before the wait, and spurious wake-ups.
        cv.wait(l, [this] { return done; });
        // Reset under the lock, so the next batch waits for a fresh signal.
        done = false;
    }
};

// Two units: 'a' pings, 'b' answers with a pong, both through the main dispatcher.
struct UnitPair : CDelegateTarget {
    // Both units share md, so events travel through one main dispatcher.
    UnitPair() : a(md, 100), b(md, 101)
    {
        a.startThread("BenchA", 0, 0, true);
        b.startThread("BenchB", 0, 0, true);
        // a handles pongs, while b handles pings and data events.
        reg(a, &UnitPair::onPong, kPong);
        reg(b, &UnitPair::onPing, kPing);
        reg(b, &UnitPair::onData, kData);
    }
    ~UnitPair()
    {
        a.stopThread(true);
        b.stopThread(true);
    }
    template <typename M>
    void reg(CHmiProcUnit& u, M m, unsigned short type)
    {
        u.doRegisterEvent(static_cast<CDelegateTarget*>(this), static_cast<CHmiDispatcher::TMethod>(m), kGroup, type);
    }
    // Runs on b's thread and answers with a pong, which a has registered for.
    void onPing(const CHmiEvent*) { b.sendEvent(makeEvent(kPong)); }
    void onPong(const CHmiEvent*)
    {
        // Counts round trips. The last pong wakes the benchmark thread instead of starting another
        // ping.
        if (--left > 0) {
            a.sendEvent(makeEvent(kPing));
        } else {
            done.signal();
        }
    }
    void onData(const CHmiEvent*)
    {
        // Counts data events down and signals once all kBatch have been handled.
        if (--left == 0) {
            done.signal();
        }
    }

    CHmiMainDispatcher md;
    CHmiProcUnit a;
    CHmiProcUnit b;
    int left = 0; // touched by one unit thread at a time, ordered through the queues
    Done done;
};

void BM_EventPingPong(benchmark::State& state)
{
    UnitPair pair;
    for (auto _ : state) {
        // Set before the first send, so the units see the new count. done.wait then orders the
        // next reset after the last decrement.
        pair.left = kBatch;
        pair.a.sendEvent(makeEvent(kPing));
        pair.done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    // Reported as a rate: kBatch round trips per iteration, divided by elapsed time.
    state.counters["round_trips/s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_EventThroughput(benchmark::State& state)
{
    UnitPair pair;
    for (auto _ : state) {
        pair.left = kBatch;
        for (int i = 0; i < kBatch; ++i) {
            // All kBatch events are queued from the benchmark thread without waiting. The wait
            // below covers their handling.
            pair.a.sendEvent(makeEvent(kData));
        }
        pair.done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EventThroughput)->UseRealTime();

struct TimerOwner : CDelegateTarget {
    void onTimer(unsigned int, unsigned int, unsigned short) {}
};

void BM_TimerChurn(benchmark::State& state)
{
    CHmiMainDispatcher md;
    CHmiProcUnit unit(md, 100);
    unit.startThread("BenchTimer", 0, 0, true);
    IHmiTimer* timer = unit.getTimer();
    TimerOwner owner;
    std::vector<int> ids(kTimers);
    for (auto _ : state) {
        for (int i = 0; i < kTimers; ++i) {
            // Expiries from 60000 to 60999 spread the timers over 1,000 distinct values. Each
            // timer is killed before it can fire.
            ids[i] = timer->setTimer(&owner, &TimerOwner::onTimer, 60000 + (i % 1000), 0, 0);
        }
        for (int i = 0; i < kTimers; ++i) {
            // Kills each timer by the id setTimer returned.
            timer->killTimer(&owner, &TimerOwner::onTimer, ids[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTimers);
    // The unit thread is stopped only after timing ends, so shutdown is not measured.
    unit.stopThread(true);
}
BENCHMARK(BM_TimerChurn)->UseRealTime();

// ---------------------------------------------------------------- Boost.Asio

struct AsioPair {
    // The work guards keep each run() from returning while its context is idle.
    AsioPair() : guardA(boost::asio::make_work_guard(ioA)), guardB(boost::asio::make_work_guard(ioB))
    {
        ta = std::thread([this] { ioA.run(); });
        tb = std::thread([this] { ioB.run(); });
    }
    ~AsioPair()
    {
        // Releasing the guards and stopping both contexts lets run() return, so the joins finish.
        guardA.reset();
        guardB.reset();
        ioA.stop();
        ioB.stop();
        ta.join();
        tb.join();
    }
    void ping()
    {
        // B's handler posts the pong back to A, so pong and its decrement of left always run on
        // A's thread.
        boost::asio::post(ioB, [this] { boost::asio::post(ioA, [this] { pong(); }); });
    }
    void pong()
    {
        if (--left > 0) {
            ping();
        } else {
            done.signal();
        }
    }
    boost::asio::io_context ioA, ioB;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guardA, guardB;
    std::thread ta, tb;
    int left = 0;
    Done done;
};

void BM_AsioPostPingPong(benchmark::State& state)
{
    AsioPair pair;
    for (auto _ : state) {
        pair.left = kBatch;
        // The first ping is posted to A, so even the first step starts on A's thread like the
        // rest.
        boost::asio::post(pair.ioA, [&pair] { pair.ping(); });
        pair.done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["round_trips/s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AsioPostPingPong)->UseRealTime();

void BM_AsioPostThroughput(benchmark::State& state)
{
    AsioPair pair;
    for (auto _ : state) {
        pair.left = kBatch;
        // Posted from the benchmark thread, as the event benchmark sends.
        for (int i = 0; i < kBatch; ++i) {
            // Every decrement runs on B's single thread. Only the handler that brings left to zero
            // signals.
            boost::asio::post(pair.ioB, [&pair] {
                if (--pair.left == 0) {
                    pair.done.signal();
                }
            });
        }
        pair.done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioPostThroughput)->UseRealTime();

void BM_AsioTimerChurn(benchmark::State& state)
{
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::steady_timer>> timers;
    for (int i = 0; i < kTimers; ++i) {
        // Timers are made once, so the loop measures arming and cancelling, not construction.
        timers.emplace_back(new boost::asio::steady_timer(io));
    }
    for (auto _ : state) {
        for (int i = 0; i < kTimers; ++i) {
            timers[i]->expires_after(std::chrono::milliseconds(60000 + (i % 1000)));
            // Cancelling later completes each handler with an aborted status. They run in io.run
            // below.
            timers[i]->async_wait([](const boost::system::error_code&) {});
        }
        for (int i = 0; i < kTimers; ++i) {
            timers[i]->cancel();
        }
        // run() returned at the end of the previous iteration, so restart is needed before it runs
        // again.
        io.restart();
        io.run(); // the aborted handlers
    }
    state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_AsioTimerChurn)->UseRealTime();

// ---------------------------------------------------------------- floor

struct CondvarQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> q;
    void push(int v)
    {
        std::lock_guard<std::mutex> l(m);
        q.push_back(v);
        cv.notify_one();
    }
    int pop()
    {
        std::unique_lock<std::mutex> l(m);
        // The predicate blocks until an item exists and copes with spurious wake-ups.
        cv.wait(l, [this] { return !q.empty(); });
        int v = q.front();
        q.pop_front();
        return v;
    }
};

void BM_CondvarPingPong(benchmark::State& state)
{
    CondvarQueue toB, toA;
    // Echoes each value back. -1 is echoed before the thread exits, so the final pop returns.
    std::thread b([&] {
        for (;;) {
            int v = toB.pop();
            toA.push(v);
            if (v < 0) {
                return;
            }
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            toB.push(i);
            toA.pop();
        }
    }
    // The shutdown sentinel is sent only after timing, and its echo is drained before join.
    toB.push(-1);
    toA.pop();
    b.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["round_trips/s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CondvarPingPong)->UseRealTime();
}

int main(int argc, char** argv)
{
    // Plugin globals are set up before any benchmark and disposed after CHmiTimer::stop, once
    // every unit has stopped.
    modhost::CModHostManager::initPluginManagerGlobals(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CHmiTimer::stop();
    modhost::CModHostManager::disposePluginManagerGlobal();
    return 0;
}
