// Handler throughput of the remote-HMI dispatcher on a pool of 4 loopers,
// side by side with a Boost.Asio thread_pool of 4 threads doing the same
// work: a batch of items, each due now, handed over from the benchmark thread
// and run on the pool; an iteration ends when the whole batch has run.
#include "AbstractHandler.h"
#include "Dispatcher.h"
#include "Sys.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const int kBatch = 1000;  // items per benchmark iteration
const unsigned int kPool = 4;

// Counts a batch down and wakes the benchmark thread at zero.
class Countdown {
public:
    void reset(int n) { m_left.store(n); }
    void hit()
    {
        if (m_left.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> l(m_mutex);
            m_done = true;
            m_cv.notify_one();
        }
    }
    void wait()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        m_cv.wait(l, [this] { return m_done; });
        m_done = false;
    }

private:
    std::atomic<int> m_left{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

// The same small piece of work on both sides.
inline void work(std::atomic<unsigned long>& sink)
{
    sink.fetch_add(1, std::memory_order_relaxed);
}

class BenchHandler : public kvz::AbstractHandler {
public:
    BenchHandler(kvz::Dispatcher& d, Countdown& done, std::atomic<unsigned long>& sink)
        : AbstractHandler(d), m_done(done), m_sink(sink)
    {
    }
    int64_t getExecTime() override { return 0; }  // due now
    bool execute() override
    {
        work(m_sink);
        m_done.hit();
        return false;
    }

private:
    Countdown& m_done;
    std::atomic<unsigned long>& m_sink;
};

void BM_DispatcherHandlers(benchmark::State& state)
{
    std::atomic<unsigned long> sink{0};
    Countdown done;
    kvz::Dispatcher dispatcher(kPool, kPool);
    std::vector<std::unique_ptr<BenchHandler>> handlers;
    for (int i = 0; i < kBatch; ++i) {
        handlers.emplace_back(new BenchHandler(dispatcher, done, sink));
    }
    for (auto _ : state) {
        done.reset(kBatch);
        for (auto& h : handlers) {
            dispatcher.scheduleHandler(*h);
        }
        done.wait();
    }
    dispatcher.shutdown();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DispatcherHandlers)->UseRealTime();

void BM_AsioThreadPoolPost(benchmark::State& state)
{
    std::atomic<unsigned long> sink{0};
    Countdown done;
    boost::asio::thread_pool pool(kPool);
    for (auto _ : state) {
        done.reset(kBatch);
        for (int i = 0; i < kBatch; ++i) {
            boost::asio::post(pool, [&] {
                work(sink);
                done.hit();
            });
        }
        done.wait();
    }
    pool.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioThreadPoolPost)->UseRealTime();

} // namespace

