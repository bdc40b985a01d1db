// What recording costs: qtxagent --record next to the field's standard way to
// keep DLT messages, dlt-receive -o FILE behind a dlt-daemon.
//
//   BM_RecordAgent       a client (this process on the agent's socket) sends
//                        batches of 1000 trace events to qtxagent --record;
//                        each batch is timed until its last event is in the
//                        recording file (per_event: time per event)
//   BM_DltReceiveFile    the same texts logged as DLT messages (one string
//                        argument) by dlt-adaptor-stdin, a DLT application
//                        process fed through a pipe, to a private dlt-daemon;
//                        timed until dlt-receive -o has written the batch's
//                        last message
//   BM_RecordFourClients four clients on their own threads send 5000 events
//                        each at once; events per second until all are in the
//                        recording (counted with libdlt's file reader every
//                        5 ms), and events missing from it (dropped)
//
// The daemon and the agent are private to the run (own folders, socket and
// port). Without dlt-daemon or dlt-receive the DLT row is skipped.
#include "CQtxTestPeer.h"

#include <benchmark/benchmark.h>
#include <dlt/dlt_common.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const int kBatch = 1000;
const char kText[] = "bench event with a short text";
const uint32_t kScope = 0x4242;

pid_t spawn(const std::vector<std::string>& args, const std::string& out, int inFd = -1)
{
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (inFd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, inFd, 0);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop(pid_t& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

std::string makeDir(const char* tag)
{
    std::string templ = std::string("/tmp/") + tag + "-XXXXXX";
    return mkdtemp(&templ[0]) != nullptr ? templ : std::string();
}

void removeDir(const std::string& dir)
{
    if (!dir.empty()) {
        const std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
        }
    }
}

// Whether the last bytes of the newest file of 'dir' (or of the file 'path')
// hold 'marker'.
bool tailHolds(const std::string& path, const std::string& marker)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    char buf[1024];
    ssize_t n = 0;
    if (fstat(fd, &st) == 0) {
        const off_t at = st.st_size > off_t(sizeof buf) ? st.st_size - off_t(sizeof buf) : 0;
        n = pread(fd, buf, sizeof buf, at);
    }
    close(fd);
    return n > 0 && std::search(buf, buf + n, marker.begin(), marker.end()) != buf + n;
}

std::string newestFile(const std::string& dir)
{
    std::string newest;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dlt") == 0 && name > newest) {
                newest = name;
            }
        }
        closedir(d);
    }
    return newest.empty() ? newest : dir + "/" + newest;
}

// Waits up to 30 s for the marker; false on time-out.
bool waitForMarker(const std::string& dir, const std::string& file, const std::string& marker)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (tailHolds(file.empty() ? newestFile(dir) : file, marker)) {
            return true;
        }
        usleep(50);
    }
    return false;
}

// A recording agent of the run's own, and clients connected to it.
class CRecordingAgent {
public:
    bool start()
    {
        m_dir = makeDir("qtxbench-rec");
        m_sock = m_dir + "/agent.sock";
        m_pid = spawn({QTXAGENT_BIN, "--socket", m_sock, "--record", m_dir + "/rec", "--record-files", "1000"},
                      "/dev/null");
        for (int i = 0; i < 500 && access(m_sock.c_str(), F_OK) != 0; ++i) {
            usleep(10000);
        }
        return m_pid > 0 && access(m_sock.c_str(), F_OK) == 0;
    }
    ~CRecordingAgent()
    {
        stop(m_pid);
        removeDir(m_dir);
    }
    std::unique_ptr<CQtxTestPeer> connect(const std::string& name)
    {
        std::unique_ptr<CQtxTestPeer> peer(new CQtxTestPeer());
        peer->entries()[kScope] = {"Bench_Record", 0x3f, "", false};
        if (!peer->connect(m_sock) || !peer->registerAs(name)) {
            return nullptr;
        }
        peer->startServing();
        for (int i = 0; i < 3000 && peer->answered() < 3; ++i) {
            usleep(1000);
        }
        return peer;
    }
    std::string recDir() const { return m_dir + "/rec"; }

    // Trace events of clients in the recording.
    long long countEvents() const
    {
        long long n = 0;
        DIR* d = opendir(recDir().c_str());
        if (d == nullptr) {
            return -1;
        }
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dlt") != 0) {
                continue;
            }
            DltFile file;
            dlt_file_init(&file, 0);
            if (dlt_file_open(&file, (recDir() + "/" + name).c_str(), 0) >= DLT_RETURN_OK) {
                while (dlt_file_read(&file, 0) >= DLT_RETURN_OK) {
                }
                for (int i = 0; i < file.counter; ++i) {
                    if (dlt_file_message(&file, i, 0) >= DLT_RETURN_OK && file.msg.extendedheader != nullptr &&
                        std::strncmp(file.msg.extendedheader->apid, "QTXA", 4) != 0) {
                        ++n;
                    }
                }
            }
            dlt_file_free(&file, 0);
        }
        closedir(d);
        return n;
    }

private:
    std::string m_dir;
    std::string m_sock;
    pid_t m_pid = -1;
};

std::vector<uint8_t> event(const std::string& text)
{
    std::vector<uint8_t> p;
    CQtxTestPeer::put32(p, kScope);
    CQtxTestPeer::put32(p, 0x77);
    CQtxTestPeer::put32(p, 1000);
    p.push_back(4);
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    return CQtxTestPeer::message(QTX_MSG_TRACE, QTX_KIND_EVENT, p);
}

void BM_RecordAgent(benchmark::State& state)
{
    CRecordingAgent agent;
    std::unique_ptr<CQtxTestPeer> peer;
    if (!agent.start() || !(peer = agent.connect("bench"))) {
        state.SkipWithError("qtxagent --record did not start");
        return;
    }
    const std::vector<uint8_t> one = event(kText);
    std::vector<uint8_t> batch;
    for (int i = 0; i < kBatch - 1; ++i) {
        batch.insert(batch.end(), one.begin(), one.end());
    }
    long long round = 0;
    for (auto _ : state) {
        const std::string marker = "mark " + std::to_string(++round);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> last = event(marker);
        if (!peer->send(batch) || !peer->send(last) || !waitForMarker(agent.recDir(), "", marker)) {
            state.SkipWithError("the batch did not reach the recording");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["per_event"] =
        benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordAgent)->UseManualTime()->Unit(benchmark::kMillisecond);

// Writes all of 'text' to the pipe.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void BM_DltReceiveFile(benchmark::State& state)
{
    if (access(DLT_DAEMON_BIN, X_OK) != 0 || access(DLT_RECEIVE_BIN, X_OK) != 0 ||
        access(DLT_ADAPTOR_STDIN_BIN, X_OK) != 0) {
        state.SkipWithError("dlt-daemon, dlt-receive or dlt-adaptor-stdin is missing (dlt-daemon, dlt-tools)");
        return;
    }
    const std::string dir = makeDir("qtxbench-dlt");
    const std::string port = std::to_string(35400 + getpid() % 500);
    const std::string conf = dir + "/dlt.conf";
    if (FILE* f = std::fopen(conf.c_str(), "w")) {
        std::fputs("RingbufferMaxSize = 10000000\n", f);
        std::fclose(f);
    }
    pid_t daemon = spawn({DLT_DAEMON_BIN, "-t", dir, "-p", port, "-c", conf}, "/dev/null");
    for (int i = 0; i < 500 && access((dir + "/dlt").c_str(), F_OK) != 0; ++i) {
        usleep(10000);
    }
    // The logging process: dlt-adaptor-stdin logs each line it reads as a
    // DLT message with the line as its string argument.
    setenv("DLT_PIPE_DIR", dir.c_str(), 1);
    int in[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    pid_t logger = spawn({DLT_ADAPTOR_STDIN_BIN}, "/dev/null", in[0]);
    close(in[0]);
    const std::string file = dir + "/received.dlt";
    pid_t receive = -1;
    // The receiver is connected once a message reaches its file; it ends
    // when the daemon's port is not open yet, and is started again.
    bool bReady = false;
    for (int i = 0; i < 500 && !bReady; ++i) {
        if (receive < 0 || waitpid(receive, nullptr, WNOHANG) == receive) {
            receive = spawn({DLT_RECEIVE_BIN, "-o", file, "-p", port, "127.0.0.1"}, "/dev/null");
        }
        writeAll(in[1], "hello\n");
        usleep(10000);
        bReady = tailHolds(file, "hello");
    }
    std::string batch;
    for (int i = 0; i < kBatch - 1; ++i) {
        batch += std::string(kText) + "\n";
    }
    long long round = 0;
    for (auto _ : state) {
        if (!bReady) {
            state.SkipWithError("no DLT message reached dlt-receive's file");
            break;
        }
        const std::string marker = "mark " + std::to_string(++round);
        const auto start = std::chrono::steady_clock::now();
        if (!writeAll(in[1], batch + marker + "\n") || !waitForMarker(dir, file, marker)) {
            state.SkipWithError("the batch did not reach dlt-receive's file");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["per_event"] =
        benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    close(in[1]);
    stop(logger);
    stop(receive);
    stop(daemon);
    removeDir(dir);
}
BENCHMARK(BM_DltReceiveFile)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RecordFourClients(benchmark::State& state)
{
    const int kClients = 4;
    const int kPerClient = 5000;
    long long sent = 0;
    long long recorded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CRecordingAgent agent;
        std::vector<std::unique_ptr<CQtxTestPeer>> peers;
        if (!agent.start()) {
            state.SkipWithError("qtxagent --record did not start");
            return;
        }
        for (int c = 0; c < kClients; ++c) {
            peers.push_back(agent.connect("bench" + std::to_string(c)));
            if (!peers.back()) {
                state.SkipWithError("a client could not connect");
                return;
            }
        }
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([&peers, c] {
                const std::vector<uint8_t> one = event(kText);
                for (int i = 0; i < kPerClient; ++i) {
                    peers[size_t(c)]->send(one);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        // Every event in the recording (counted every 5 ms, at most 30 s).
        long long n = 0;
        for (int i = 0; i < 6000 && (n = agent.countEvents()) < kClients * kPerClient; ++i) {
            usleep(5000);
        }
        state.PauseTiming();
        sent += kClients * kPerClient;
        recorded += n;
        peers.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(sent);
    state.counters["dropped"] = double(sent - recorded);
}
BENCHMARK(BM_RecordFourClients)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
