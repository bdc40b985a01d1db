// The trace console's hub (CQtxConsole): what the agent thread pays per
// event it hands over, alone and while page threads take batches of what
// it holds, and what a page's batch of 2,000 events costs the server.
#include "CQtxConsole.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

CQtxMessage::SEvent traceEvent(int n)
{
    CQtxMessage::SEvent e;
    e.eWhat = CQtxMessage::SEvent::eTrace;
    e.nId = 0x100 + uint32_t(n % 8);
    e.nThread = 0x1234;
    e.nTimestamp = uint32_t(n);
    e.nKind = 4;
    e.text = "value " + std::to_string(n) + " of a trace text of about the usual length";
    return e;
}

// Feeding one event, with state.range(0) page threads taking batches as
// the server does every 100 ms (here: as fast as they can, the worst case).
void BM_ConsoleFeed(benchmark::State& state)
{
    CQtxConsole console(false);
    std::atomic<bool> stop{false};
    std::vector<std::thread> pages;
    for (int i = 0; i < state.range(0); ++i) {
        pages.emplace_back([&console, &stop]() {
            CQtxConsole::SCursor cursor;
            std::string hello = console.hello(cursor);
            std::string body;
            long long skipped = 0;
            while (!stop) {
                if (!console.takeBatch(cursor, body, skipped)) {
                    std::this_thread::yield();
                }
            }
        });
    }
    const std::vector<std::string> scopes{"Hmi_Audio", "Hmi_Nav", "Hmi_Phone", "Hmi_Media"};
    int n = 0;
    for (auto _ : state) {
        const CQtxMessage::SEvent e = traceEvent(n);
        console.addEvent(1700000000000000LL + n, 1, "hmihost", scopes[size_t(n) % scopes.size()], e);
        ++n;
    }
    stop = true;
    for (std::thread& t : pages) {
        t.join();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleFeed)->Arg(0)->Arg(1)->Arg(4)->UseRealTime();

// A batch of 2,000 held events joined for a page.
void BM_ConsoleBatch(benchmark::State& state)
{
    CQtxConsole console(false);
    for (int n = 0; n < 100000; ++n) {
        console.addEvent(1700000000000000LL + n, 1, "hmihost", "Hmi_Audio", traceEvent(n));
    }
    std::string body;
    long long skipped = 0;
    CQtxConsole::SCursor cursor;
    console.hello(cursor);
    const CQtxConsole::SCursor start = cursor;
    for (auto _ : state) {
        if (!console.takeBatch(cursor, body, skipped)) {
            cursor = start;
        }
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ConsoleBatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
