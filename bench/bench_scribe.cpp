// Cost of a log line: the scoped log streams (scribe) next to spdlog.
//
//   BM_ScribeLineEnabled    log.info() << 32-character text << integer << std::endl
//                           into a scope whose trace reaches an agent that
//                           drains the socket (part of the events find the
//                           trace queue full and are dropped: dropped_pct)
//   BM_ScribeScopeUseLine   the same line inside a scope use made per call
//                           (what a logging method pays)
//   BM_ScribeLineDisabled   the same line below the scope's min level
//   BM_SpdlogLineEnabled    spdlog async logger, null sink, info("{} {}", text, integer)
//   BM_SpdlogLineDisabled   the same at debug with the logger at info
#include "QTX_os.h"
#include "QTX_protocol.h"
#include "Scribe.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace Bench {
class CScribeBench {
};
class CScribeQuiet {
};
} // namespace Bench

namespace {

const char kText[] = "0123456789abcdef0123456789abcdef"; // 32 characters

// An agent that answers the registration and drains everything.
class DrainingAgent {
public:
    bool start(const std::string& path)
    {
        path_ = path;
        unlink(path.c_str());
        listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 1) != 0) {
            return false;
        }
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    void stop()
    {
        if (thread_.joinable()) {
            thread_.join(); // ends when the client closes
        }
        close(listen_);
        unlink(path_.c_str());
    }

private:
    void serve()
    {
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        std::string in;
        char buf[65536];
        bool registered = false;
        for (;;) {
            const ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0) {
                break;
            }
            if (registered) {
                continue;
            }
            in.append(buf, size_t(r));
            if (in.size() < 6 || in.size() < 6 + ((size_t(uint8_t(in[4])) << 8) | uint8_t(in[5]))) {
                continue;
            }
            const char ok[4] = {0, 0, 0, 0};
            send(fd, ok, 4, MSG_NOSIGNAL);
            registered = true;
        }
        close(fd);
    }

    std::string path_;
    int listen_ = -1;
    std::thread thread_;
};

scribe::QtxScope* g_pScope = nullptr;
scribe::QtxScope* g_pQuiet = nullptr;
std::shared_ptr<spdlog::logger> g_spdlog;

void BM_ScribeLineEnabled(benchmark::State& state)
{
    scribe::ScopeUse<scribe::QtxBackend> use(g_pScope, "[Bench::CScribeBench::line] ");
    int n = 0;
    long long failed = 0;
    for (auto _ : state) {
        scribe::LogOStream& s = scribe::log.info();
        s << kText << ++n << std::endl;
        failed += s.bad();
    }
    state.counters["failed"] = double(failed);
}
BENCHMARK(BM_ScribeLineEnabled);

void BM_ScribeScopeUseLine(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        static const std::string s_prefix =
            scribe::createLogPrefix(typeid(Bench::CScribeBench), "line", "bench/bench_scribe");
        scribe::ScopeUse<scribe::QtxBackend> use(g_pScope, s_prefix);
        scribe::log.info() << kText << ++n << std::endl;
    }
}
BENCHMARK(BM_ScribeScopeUseLine);

void BM_ScribeLineDisabled(benchmark::State& state)
{
    scribe::ScopeUse<scribe::QtxBackend> use(g_pQuiet, "[Bench::CScribeQuiet::line] ");
    int n = 0;
    for (auto _ : state) {
        scribe::log.info() << kText << ++n << std::endl;
    }
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_ScribeLineDisabled);

void BM_SpdlogLineEnabled(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        g_spdlog->info("{}{}", kText, ++n);
    }
}
BENCHMARK(BM_SpdlogLineEnabled);

void BM_SpdlogLineDisabled(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        g_spdlog->debug("{}{}", kText, ++n);
    }
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_SpdlogLineDisabled);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);

    g_pScope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Bench::CScribeBench), "bench/bench_scribe");
    g_pQuiet = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Bench::CScribeQuiet), "bench/bench_scribe");
    g_pQuiet->setMinLevel(scribe::eLogWarn);

    spdlog::init_thread_pool(8192, 1);
    g_spdlog = std::make_shared<spdlog::async_logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>(),
                                                      spdlog::thread_pool(), spdlog::async_overflow_policy::block);
    g_spdlog->set_level(spdlog::level::info);

    DrainingAgent agent;
    const std::string sock = "/tmp/scribebench-" + std::to_string(getpid()) + ".sock";
    if (!agent.start(sock)) {
        return 1;
    }
    setenv(QTX_AGENT_DEVICE_ENV, sock.c_str(), 1);
    if (QTX_open("scribebench", 4096, nullptr, nullptr) != 1) {
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();

    QTX_close();
    agent.stop();
    g_spdlog.reset();
    spdlog::shutdown();
    benchmark::Shutdown();
    return 0;
}
