// The host as a service, end to end without systemd: the test binds the
// notification socket itself, starts the real hmihost with NOTIFY_SOCKET and
// WATCHDOG_USEC pointing at it and the real trace agent, and blocks one unit
// on purpose through the worker plugin's trace tool callback.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kWaitMs = 120000;

// The service manager's end: a datagram socket collecting every message.
class CNotifyListener {
public:
    explicit CNotifyListener(const std::string& path)
    {
        // The socket is created close-on-exec, so the started host process does not inherit the
        // listener's end and can only reach it by the path.
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // A path longer than sun_path is cut to fit, and the zero-initialised address keeps it
        // terminated; the bind then creates the socket file the host is told to send to.
        strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // If either the socket or the bind fails, ok() stays false and no reader thread is
            // started, so the destructor's join is skipped.
            return;
        }
        m_bOk = true;
        m_reader = std::thread([this] { readLoop(); });
    }
    ~CNotifyListener()
    {
        // The reader sees the stop flag within one 100 ms poll; joining before close keeps the
        // thread from polling a closed descriptor.
        m_bStop = true;
        if (m_reader.joinable()) {
            m_reader.join();
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool ok() const { return m_bOk; }
    // Index of the first message from 'from' on that starts with 'prefix', -1
    // when none came within the wait.
    int waitFor(const std::string& prefix, size_t from = 0, int timeoutMs = kWaitMs)
    {
        std::unique_lock<std::mutex> l(m_mutex);
        int found = -1;
        // The predicate runs before any wait, so a message that has already arrived returns at
        // once. It is checked again on each notify, and the scan starts over at 'from' each time,
        // so the lowest matching index wins. For example, with ["STATUS=x", "READY=1"], prefix
        // "READY=1" and from 0, the result is 1; on timeout found stays -1.
        m_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < m_messages.size(); ++i) {
                // This is a prefix match: the whole message must begin with prefix, and a message
                // shorter than the prefix never matches.
                if (m_messages[i].compare(0, prefix.size(), prefix) == 0) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // The vector is returned as a copy taken under the lock, so callers can index it while the
        // reader keeps appending.
        return m_messages;
    }
    std::string dump() const
    {
        std::string out;
        for (const std::string& m : messages()) {
            out += m + "\n";
        }
        return out;
    }

private:
    void readLoop()
    {
        while (!m_bStop) {
            pollfd p{m_fd, POLLIN, 0};
            // Polling with a 100 ms timeout instead of a blocking recv lets the loop notice
            // m_bStop; a timeout or error just loops again.
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            // On a datagram socket each recv yields one whole message; one longer than the
            // 4096-byte buffer is truncated.
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                continue;
            }
            std::string text(buffer, static_cast<size_t>(n));
            // Trailing newlines are dropped so exact comparisons such as countFrom's "WATCHDOG=1"
            // match.
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            {
                std::lock_guard<std::mutex> l(m_mutex);
                m_messages.push_back(text);
            }
            // All waiters are notified after the lock is released; each rescans from its own start
            // index.
            m_cond.notify_all();
        }
    }

    int m_fd = -1;
    bool m_bOk = false;
    // The flag is atomic because the destructor's thread writes it while the reader thread reads
    // it.
    std::atomic<bool> m_bStop{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_messages;
};

// This counts exact matches in [from, to), clipped to the vector's size. For example, [READY=1,
// WATCHDOG=1, WATCHDOG=1] with from 1 and to 3 gives 2.
int countFrom(const std::vector<std::string>& messages, const std::string& text, size_t from, size_t to)
{
    int n = 0;
    for (size_t i = from; i < to && i < messages.size(); ++i) {
        n += messages[i] == text ? 1 : 0;
    }
    return n;
}

class HmiHostNotify : public ::testing::Test {
protected:
    std::unique_ptr<hmitest::CTestChildProcess> startHost(const std::vector<std::string>& extra,
                                                         const std::vector<std::string>& env)
    {
        // The host runs with two units and its store in the temp dir; extra arguments follow
        // these, and standard error goes to host.err for hostErrors().
        std::vector<std::string> args = {HMIHOST_EXE, "--plugins", SAMPLE_PLUGIN_DIR, "--store",
                                         m_dir.file("data/registry"), "--units", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        hmitest::SChildOptions o;
        o.env = env;
        o.stderrFile = m_dir.file("host.err");
        return std::unique_ptr<hmitest::CTestChildProcess>(new hmitest::CTestChildProcess(args, o));
    }
    std::string hostErrors() const { return hmitest::readText(m_dir.file("host.err")); }

    hmitest::CTestTempDir m_dir{"hmintf"};
};

TEST_F(HmiHostNotify, ReadyWatchdogOnlyWhileEveryUnitIsAliveAndStoppingOnSigterm)
{
    ASSERT_FALSE(m_dir.path().empty());
    CNotifyListener manager(m_dir.file("notify.sock"));
    ASSERT_TRUE(manager.ok());
    hmitest::SChildOptions agentOptions;
    agentOptions.pipeStdin = true;
    agentOptions.stderrFile = m_dir.file("agent.err");
    // The agent must be listening before the host starts, so the host finds its socket.
    hmitest::CTestChildProcess agent({QTXAGENT_EXE, "--socket", m_dir.file("agent.sock")}, agentOptions);
    ASSERT_GE(agent.waitContains("listening"), 0) << agent.output();

    // A generous interval: pings every 1.5 s, a unit counts as hung after 1.5 s.
    std::unique_ptr<hmitest::CTestChildProcess> host =
        startHost({"--agent", m_dir.file("agent.sock")},
                  {"NOTIFY_SOCKET=" + m_dir.file("notify.sock"), "WATCHDOG_USEC=3000000"});

    // READY=1 once the start is complete, after the start steps' status lines.
    const int ready = manager.waitFor("READY=1");
    // This is an assertion because ready is used as an index bound by the checks that follow.
    ASSERT_GE(ready, 0) << manager.dump() << hostErrors();
    const int started = manager.waitFor("STATUS=started: ");
    EXPECT_GE(started, 0) << manager.dump();
    EXPECT_LT(started, ready) << manager.dump();
    // The status lines must come in order: registry, then started, then READY=1.
    EXPECT_LT(manager.waitFor("STATUS=registry on "), started);
    // No watchdog ping may arrive before READY=1.
    EXPECT_EQ(countFrom(manager.messages(), "WATCHDOG=1", 0, static_cast<size_t>(ready)), 0) << manager.dump();
    // Then pings, again and again.
    const int firstPing = manager.waitFor("WATCHDOG=1", static_cast<size_t>(ready));
    ASSERT_GE(firstPing, 0) << manager.dump() << hostErrors();
    // A second ping after the first shows that the pings repeat.
    ASSERT_GE(manager.waitFor("WATCHDOG=1", static_cast<size_t>(firstPing) + 1), 0) << manager.dump();

    // The worker's unit (101) blocks for 5 s at its next job timer: the pings
    // stop while it hangs and come back afterwards.
    const size_t beforeStall = manager.messages().size();
    // The agent calls the worker plugin's stall callback with 5000 ms.
    ASSERT_TRUE(agent.write("call Sample_CSampleWorker_stall 5000 0\n"));
    // The search starts at beforeStall, so status lines from before the stall cannot match.
    const int held = manager.waitFor("STATUS=unit 101 not responding for ", beforeStall);
    ASSERT_GE(held, 0) << manager.dump() << hostErrors();
    const int resumed = manager.waitFor("STATUS=all units responding again", static_cast<size_t>(held));
    ASSERT_GE(resumed, 0) << manager.dump() << hostErrors();
    std::vector<std::string> messages = manager.messages();
    // Between the not-responding status and the recovery status, no ping may appear.
    EXPECT_EQ(countFrom(messages, "WATCHDOG=1", static_cast<size_t>(held), static_cast<size_t>(resumed)), 0)
        << manager.dump();
    EXPECT_GE(agent.waitContains("unit 101 stalls for 5000 ms"), 0) << agent.output();
    const int again = manager.waitFor("WATCHDOG=1", static_cast<size_t>(resumed));
    ASSERT_GE(again, 0) << manager.dump();

    // SIGTERM: STOPPING=1 as the stop begins, no ping after it, exit 0.
    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    // The host's exit is awaited first; datagrams it sent stay queued on the socket and the reader
    // still collects them.
    EXPECT_EQ(host->wait(kWaitMs), 0) << host->output() << hostErrors();
    const int stopping = manager.waitFor("STOPPING=1", static_cast<size_t>(again));
    ASSERT_GE(stopping, 0) << manager.dump();
    EXPECT_GE(manager.waitFor("STATUS=stopped", static_cast<size_t>(stopping)), 0) << manager.dump();
    messages = manager.messages();
    // No ping may come at or after STOPPING=1.
    EXPECT_EQ(countFrom(messages, "WATCHDOG=1", static_cast<size_t>(stopping), messages.size()), 0) << manager.dump();
    // Exactly one READY=1 is expected across the whole run, including the stall.
    EXPECT_EQ(countFrom(messages, "READY=1", 0, messages.size()), 1) << manager.dump();
}

// The host runs on when nobody listens or nothing is set up: said once on
// standard error, exit 0 after its run time.
TEST_F(HmiHostNotify, WithoutAServiceManagerTheHostRunsOn)
{
    // Each case gives a trace name, extra arguments, an environment and a phrase expected on
    // standard error.
    struct SCase {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* said;
    };
    const std::vector<SCase> cases = {
        {"nobody bound", {"--run-time", "1"}, {"NOTIFY_SOCKET=" + m_dir.file("nobody.sock"), "WATCHDOG_USEC=2000000"},
         "takes no notification"},
        {"no socket named", {"--notify", "--run-time", "1"}, {"NOTIFY_SOCKET="}, "NOTIFY_SOCKET is not set"},
        {"watchdog unreadable", {"--run-time", "1"},
         {"NOTIFY_SOCKET=" + m_dir.file("nobody.sock"), "WATCHDOG_USEC=soon"}, "no watchdog"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--agent");
        // The agent path names a socket nobody listens on.
        args.push_back(m_dir.file("no-agent.sock"));
        std::unique_ptr<hmitest::CTestChildProcess> host = startHost(args, c.env);
        // With --run-time 1 the host is expected to exit 0 by itself.
        EXPECT_EQ(host->wait(kWaitMs), 0) << host->output() << hostErrors();
        EXPECT_NE(hostErrors().find(c.said), std::string::npos) << hostErrors();
        // host.err is removed so the next case's search cannot match this case's output.
        hmitest::CTestTempDir::removeTree(m_dir.file("host.err"));
    }
}

} // namespace
