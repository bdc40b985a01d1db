// Cost of a trace call: the trace client (QTX) next to COVESA DLT.
//
//   BM_QtxTraceEnabled   one QTX_trace of a 32-character text, channel open to
//                        an agent that drains the socket. The producer outruns
//                        the agent: after the first few thousand calls most
//                        calls find the queue full and take the drop path
//                        (dropped_pct), so this is mostly the cost of a drop.
//   BM_QtxTraceAccepted  the same call when every event is queued: the queue
//                        is drained (untimed) after every 1000 calls; time per
//                        accepted call (not_queued stays 0). The /threads:N
//                        rows trace from N threads at once, each pausing for
//                        the drain after its 1000 calls.
//   BM_QtxTraceQueued    the same in bursts of 1000 calls into a drained queue
//                        (per_call is CPU time per call; draining between
//                        bursts is not timed)
//   BM_LttngTracepoint   one LTTng-UST tracepoint with one string field of the
//                        same text, in a user-space session of a private
//                        session daemon started for the run with the event
//                        enabled; the context line "lttng" and the counter
//                        lttng_enabled say whether the session was running
//                        (1) or the tracepoint was measured disabled (0);
//                        /threads:N from N threads at once
//   BM_QtxTraceDisabled  the call-site level test of a disabled scope
//   BM_DltLogEnabled     one DLT_LOG with one string argument, level enabled
//   BM_DltLogDisabled    the same below the context's log level
//   BM_QtxDelivered      events per second that reach the agent
//
// DLT runs against a private dlt-daemon (own pipe directory and port) when
// one can be started; otherwise DLT buffers without a daemon. The context
// line "dlt_daemon" of the output says which.
#include "QTX_os.h"
#include "QTX_protocol.h"
#include "QTX_tracesite.h"

#include <benchmark/benchmark.h>
#include <dlt/dlt.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifdef HMI_HAVE_LTTNG
#include "bench_trace_lttng.h"
#endif

QTX_SCOPE(Bench_On, 0x3C);
QTX_SCOPE(Bench_Off, 0x00);

namespace {

const char kText[] = "0123456789abcdef0123456789abcdef";  // 32 characters

// An agent that answers the registration and drains everything, counting
// the trace events it receives.
class DrainingAgent {
public:
  bool start(const std::string& path) {
    path_ = path;
    unlink(path.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 1) != 0)
      return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  void stop() {
    if (thread_.joinable()) thread_.join();  // ends when the client closes
    close(listen_);
    unlink(path_.c_str());
  }
  long long events() const { return events_.load(std::memory_order_relaxed); }

private:
  void serve() {
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string in;
    char buf[65536];
    bool registered = false;
    size_t off = 0;
    for (;;) {
      const ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) break;
      in.append(buf, size_t(r));
      if (!registered) {
        if (in.size() < 6) continue;
        const size_t n = (size_t(uint8_t(in[4])) << 8) | uint8_t(in[5]);
        if (in.size() < 6 + n) continue;
        const char ok[4] = {0, 0, 0, 0};
        send(fd, ok, 4, MSG_NOSIGNAL);
        registered = true;
        off = 6 + n;
      }
      long long count = 0;
      while (in.size() - off >= 2 && in.size() - off >= 2 + size_t(uint8_t(in[off + 1]))) {
        if (uint8_t(in[off]) == ((QTX_MSG_TRACE << 3) | QTX_KIND_EVENT)) ++count;
        off += 2 + size_t(uint8_t(in[off + 1]));
      }
      in.erase(0, off);
      off = 0;
      events_.fetch_add(count, std::memory_order_relaxed);
    }
    close(fd);
  }

  std::string path_;
  int listen_ = -1;
  std::thread thread_;
  std::atomic<long long> events_{0};
};

DrainingAgent g_agent;
DLT_DECLARE_CONTEXT(g_dltContext)
pid_t g_dltDaemon = -1;
std::string g_dltDir;

bool startDltDaemon() {
  if (std::string(DLT_DAEMON_BIN).empty() || access(DLT_DAEMON_BIN, X_OK) != 0) return false;
  char dir[] = "/tmp/qtxbench-dlt-XXXXXX";
  if (!mkdtemp(dir)) return false;
  g_dltDir = dir;
  const std::string port = std::to_string(34900 + getpid() % 500);
  // An empty configuration file: defaults, nothing written to disk.
  const std::string conf = g_dltDir + "/dlt.conf";
  if (FILE* f = fopen(conf.c_str(), "w")) fclose(f);
  const char* argv[] = {DLT_DAEMON_BIN, "-t", dir, "-p", port.c_str(), "-c", conf.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&g_dltDaemon, DLT_DAEMON_BIN, &fa, nullptr,
                             const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  const std::string fifo = g_dltDir + "/dlt";
  for (int i = 0; i < 500; ++i) {  // up to 5 s for the daemon's FIFO
    struct stat st;
    if (stat(fifo.c_str(), &st) == 0) {
      setenv("DLT_PIPE_DIR", dir, 1);
      setenv("DLT_DAEMON_TCP_PORT", port.c_str(), 1);
      return true;
    }
    if (waitpid(g_dltDaemon, nullptr, WNOHANG) == g_dltDaemon) break;
    usleep(10000);
  }
  kill(g_dltDaemon, SIGTERM);
  waitpid(g_dltDaemon, nullptr, 0);
  g_dltDaemon = -1;
  return false;
}

void stopDltDaemon() {
  if (g_dltDaemon > 0) {
    kill(g_dltDaemon, SIGTERM);
    waitpid(g_dltDaemon, nullptr, 0);
  }
  if (!g_dltDir.empty()) {
    const std::string cmd = "rm -rf '" + g_dltDir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", g_dltDir.c_str());
  }
}

void BM_QtxTraceEnabled(benchmark::State& state) {
  long long queued = 0, dropped = 0;
  for (auto _ : state) {
    const int rc = QTX_trace(&QTX_SCOPE_OBJ(Bench_On), kText);
    (rc == 1 ? queued : dropped)++;
  }
  state.counters["dropped_pct"] = queued + dropped ? 100.0 * double(dropped) / double(queued + dropped) : 0;
}
BENCHMARK(BM_QtxTraceEnabled);

void waitQueueDrained(unsigned int pollMs = 5, unsigned int settleMs = 20);

void BM_QtxTraceAccepted(benchmark::State& state) {
  constexpr int kBurst = 1000;  // well below the queue's capacity
  waitQueueDrained(1, 1);
  long long queued = 0, other = 0;
  int n = 0;
  for (auto _ : state) {
    const int rc = QTX_trace(&QTX_SCOPE_OBJ(Bench_On), kText);
    (rc == 1 ? queued : other)++;
    if (++n == kBurst) {
      n = 0;
      state.PauseTiming();
      waitQueueDrained(1, 0);
      state.ResumeTiming();
    }
  }
  state.counters["not_queued"] = double(other);
}
BENCHMARK(BM_QtxTraceAccepted);
BENCHMARK(BM_QtxTraceAccepted)->Threads(1)->Threads(2)->Threads(4);

void BM_QtxTraceQueued(benchmark::State& state) {
  constexpr int kBurst = 1000;  // well below the queue's capacity
  long long queued = 0, other = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      const int rc = QTX_trace(&QTX_SCOPE_OBJ(Bench_On), kText);
      (rc == 1 ? queued : other)++;
    }
    state.PauseTiming();
    waitQueueDrained(1, 1);
    state.ResumeTiming();
  }
  state.counters["per_call"] = benchmark::Counter(double(queued + other),
                                                  benchmark::Counter::kIsRate |
                                                      benchmark::Counter::kInvert);
  state.counters["not_queued"] = double(other);
}
BENCHMARK(BM_QtxTraceQueued)->Iterations(300);

#ifdef HMI_HAVE_LTTNG
// A private LTTng session daemon for the run: its own LTTNG_HOME in a
// temporary folder, a user-space session with the event enabled and started.
class LttngSession {
public:
  bool start() {
    char dir[] = "/tmp/qtxbench-lttng-XXXXXX";
    if (!mkdtemp(dir)) return false;
    dir_ = dir;
    env_.push_back("LTTNG_HOME=" + dir_);
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "LTTNG_HOME=", 11) != 0) env_.push_back(*e);
    if (access(LTTNG_SESSIOND_BIN, X_OK) != 0 || access(LTTNG_BIN, X_OK) != 0) return false;
    if (!spawn({LTTNG_SESSIOND_BIN, "--no-kernel"}, &daemon_)) return false;
    // The daemon answers once it is ready: up to 10 s.
    bool created = false;
    for (int i = 0; i < 100 && !created; ++i) {
      if (waitpid(daemon_, nullptr, WNOHANG) == daemon_) {
        daemon_ = -1;  // it did not stay (another root session daemon runs?)
        return false;
      }
      created = run({LTTNG_BIN, "create", "hmibench", "--output=" + dir_ + "/trace"});
      if (!created) usleep(100000);
    }
    if (!created || !run({LTTNG_BIN, "enable-event", "-u", "hmi_bench:text", "-s", "hmibench"}) ||
        !run({LTTNG_BIN, "start", "hmibench"}))
      return false;
    // This process registers with the daemon on its own (the tracer's
    // listener retries every few seconds): wait until the event is on.
    for (int i = 0; i < 200; ++i) {
      if (lttng_ust_tracepoint_enabled(hmi_bench, text)) return true;
      usleep(50000);
    }
    return false;
  }
  void stop() {
    if (daemon_ > 0) {
      run({LTTNG_BIN, "stop", "hmibench"});
      run({LTTNG_BIN, "destroy", "hmibench"});
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
      daemon_ = -1;
    }
    if (!dir_.empty()) {
      const std::string cmd = "rm -rf '" + dir_ + "'";
      if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir_.c_str());
      dir_.clear();
    }
  }

private:
  bool spawn(const std::vector<std::string>& args, pid_t* pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env_) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
  }
  // Runs the control tool to its end (at most 20 s): whether it exited 0.
  bool run(const std::vector<std::string>& args) {
    pid_t pid;
    if (!spawn(args, &pid)) return false;
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }

  std::string dir_;
  std::vector<std::string> env_;
  pid_t daemon_ = -1;
};

LttngSession g_lttng;
bool g_lttngRunning = false;

void BM_LttngTracepoint(benchmark::State& state) {
  for (auto _ : state) {
    lttng_ust_tracepoint(hmi_bench, text, kText);
  }
  state.counters["lttng_enabled"] = lttng_ust_tracepoint_enabled(hmi_bench, text) ? 1 : 0;
}
BENCHMARK(BM_LttngTracepoint);
BENCHMARK(BM_LttngTracepoint)->Threads(1)->Threads(2)->Threads(4);
#endif

void BM_QtxTraceDisabled(benchmark::State& state) {
  for (auto _ : state) {
    QTX_TRACE(Bench_Off, "%s", kText);
  }
}
BENCHMARK(BM_QtxTraceDisabled);

void BM_DltLogEnabled(benchmark::State& state) {
  for (auto _ : state) {
    DLT_LOG(g_dltContext, DLT_LOG_INFO, DLT_STRING(kText));
  }
}
BENCHMARK(BM_DltLogEnabled);

void BM_DltLogDisabled(benchmark::State& state) {
  for (auto _ : state) {
    DLT_LOG(g_dltContext, DLT_LOG_VERBOSE, DLT_STRING(kText));
  }
}
BENCHMARK(BM_DltLogDisabled);

void waitQueueDrained(unsigned int pollMs, unsigned int settleMs) {
  for (int i = 0; i < 2000 && QTX_agentQueueSize() > 0; ++i) QTX_threadSleep(pollMs);
  QTX_threadSleep(settleMs);
}

// Events per second that reach the agent: a producer tracing as fast as it
// can; the rate is what the agent received over the run's wall time.
void BM_QtxDelivered(benchmark::State& state) {
  waitQueueDrained();
  const long long before = g_agent.events();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(QTX_trace(&QTX_SCOPE_OBJ(Bench_On), kText));
  }
  waitQueueDrained();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long long delivered = g_agent.events() - before;
  state.counters["delivered_per_s"] = double(delivered) / seconds;
  state.counters["delivered_pct"] = 100.0 * double(delivered) / double(state.iterations());
}
BENCHMARK(BM_QtxDelivered)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const bool daemon = startDltDaemon();
  benchmark::AddCustomContext("dlt_daemon", daemon ? "private dlt-daemon" : "none (DLT buffers)");
#ifdef HMI_HAVE_LTTNG
  g_lttngRunning = g_lttng.start();
  benchmark::AddCustomContext("lttng", g_lttngRunning
                                           ? "private lttng-sessiond, user-space session started, event enabled"
                                           : "no session daemon could be started: tracepoint measured with the session not started (disabled)");
#endif
  DLT_REGISTER_APP("QTXB", "trace benchmark");
  DLT_REGISTER_CONTEXT(g_dltContext, "BNCH", "benchmark context");

  const std::string sock = "/tmp/qtxbench-" + std::to_string(getpid()) + ".sock";
  if (!g_agent.start(sock)) return 1;
  setenv(QTX_AGENT_DEVICE_ENV, sock.c_str(), 1);
  if (QTX_open("bench", 4096, nullptr, nullptr) != 1) return 1;

  benchmark::RunSpecifiedBenchmarks();

  QTX_close();
  g_agent.stop();
  DLT_UNREGISTER_CONTEXT(g_dltContext);
  DLT_UNREGISTER_APP();
  stopDltDaemon();
#ifdef HMI_HAVE_LTTNG
  g_lttng.stop();
#endif
  benchmark::Shutdown();
  return 0;
}
