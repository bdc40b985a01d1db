// The example host end to end: the real qtxagent, the real hmihost with the
// sample plugins, and the registry tool, as separate processes. Every wait
// polls for output with a generous limit, so that the tests hold on a loaded
// machine and under sanitizers.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kWaitMs = 120000; // any single expectation

// A child process with a pipe to its standard input and its standard output
// collected line by line; standard error goes to a file.
class CChild : public hmitest::CTestChildProcess {
public:
    // 'env': NAME=VALUE entries added to (or replacing) the environment.
    CChild(const std::vector<std::string>& args, const std::string& stderrFile,
           const std::vector<std::string>& env = {})
        : CTestChildProcess(args, options(stderrFile, env))
    {
    }
    void send(const std::string& line) { ASSERT_TRUE(write(line + "\n")); }

private:
    static hmitest::SChildOptions options(const std::string& stderrFile, const std::vector<std::string>& env)
    {
        hmitest::SChildOptions o;
        o.env = env;
        o.pipeStdin = true;
        o.stderrFile = stderrFile;
        return o;
    }
};

// Splits a decoded trace line of the agent:
//   trace <process> <scope> id=.. <kind> thread=.. timestamp=..  <text>
bool traceOf(const std::string& line, const std::string& scope, std::string* text = nullptr)
{
    if (line.compare(0, 14, "trace hmihost ") != 0 || line.compare(14, scope.size() + 1, scope + " ") != 0) {
        return false;
    }
    const size_t sep = line.find("  ");
    if (sep == std::string::npos) {
        return false;
    }
    if (text != nullptr) {
        *text = line.substr(sep + 2);
    }
    return true;
}

// A trace line of the scope whose text starts with the prefix.
std::function<bool(const std::string&)> traceStarting(const std::string& scope, const std::string& prefix)
{
    return [scope, prefix](const std::string& line) {
        std::string text;
        return traceOf(line, scope, &text) && text.compare(0, prefix.size(), prefix) == 0;
    };
}

// The count of a counter trace "count N (...", or -1.
long countOf(const std::string& line)
{
    std::string text;
    unsigned int n = 0;
    if (!traceOf(line, "Sample_CSampleCounter", &text) || sscanf(text.c_str(), "count %u (", &n) != 1) {
        return -1;
    }
    return n;
}

std::string runTool(const std::vector<std::string>& args, const std::string& errFile, int* status)
{
    hmitest::SChildOptions options;
    options.stderrFile = errFile;
    std::string out;
    *status = hmitest::CTestChildProcess::run(args, options, &out, kWaitMs);
    return out;
}

// 'status' is an exit code as CTestChildProcess gives it (-1: over time).
// The host's start summary: the screens bundle starts 200 ms after the
// others, so on a slow (loaded, sanitized) run it may already be running when
// the summary is counted.
bool startedAllOrAllButTheDelayed(const std::string& out)
{
    return out.find("started: 15 of 16 plugins running, 1 starting later") != std::string::npos ||
           out.find("started: 16 of 16 plugins running, 0 starting later") != std::string::npos;
}

bool exitedWith(int status, int code)
{
    return status == code;
}

class HmiHostEndToEnd : public ::testing::Test {
protected:
    // Every host of a test reads its coding from a settings page of the
    // test's own, written by sysetpage from the sample coding.
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        static int s_nPage = 0;
        const std::string base = "/hmihost-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++s_nPage);
        m_page = base + "-page";
        m_lock = base + "-lock";
        m_create = base + "-create";
        int status = 0;
        const std::string out =
            runTool({SYSETPAGE_EXE, "--page", m_page, "--lock", m_lock, "--create-lock", m_create, "create", "--blocks",
                     CODING_SAMPLE_DIR},
                    m_dir.file("sysetpage.err"), &status);
        ASSERT_TRUE(exitedWith(status, 0)) << out << hmitest::readText(m_dir.file("sysetpage.err"));
    }
    void TearDown() override
    {
        int status = 0;
        runTool({SYSETPAGE_EXE, "--page", m_page, "--lock", m_lock, "--create-lock", m_create, "remove"},
                m_dir.file("sysetpage.err"), &status);
    }

    std::unique_ptr<CChild> startAgent()
    {
        std::unique_ptr<CChild> agent(
            new CChild({QTXAGENT_EXE, "--socket", socketPath()}, m_dir.file("agent.err")));
        EXPECT_TRUE(agent->started());
        EXPECT_GE(agent->waitContains("listening"), 0) << agent->output();
        return agent;
    }
    std::unique_ptr<CChild> startHost(std::vector<std::string> extra = {}, std::vector<std::string> env = {},
                                      const std::string& store = std::string())
    {
        std::vector<std::string> args = {HMIHOST_EXE, "--plugins", SAMPLE_PLUGIN_DIR, "--store",
                                         store.empty() ? storePath() : store, "--agent", socketPath(), "--units", "2",
                                         "--page", m_page, "--lock", m_lock};
        args.insert(args.end(), extra.begin(), extra.end());
        env.push_back("SYSETPAGE_CREATE_LOCK=" + m_create);
        std::unique_ptr<CChild> host(new CChild(args, m_dir.file("host.err"), env));
        EXPECT_TRUE(host->started());
        return host;
    }
    std::string socketPath() const { return m_dir.file("agent.sock"); }
    std::string storePath() const { return m_dir.file("data/registry"); }
    std::string hostErrors() const { return hmitest::readText(m_dir.file("host.err")); }

    hmitest::CTestTempDir m_dir{"hmihost"};
    std::string m_page;
    std::string m_lock;
    std::string m_create;
};

TEST_F(HmiHostEndToEnd, TicksCountLevelsStopAndRestartWithThePersistedCount)
{
    std::unique_ptr<CChild> agent = startAgent();
    std::unique_ptr<CChild> host = startHost();

    // The clock ticks on one unit, the counter counts on the other.
    ASSERT_GE(agent->waitLine(traceStarting("Sample_CSampleClock", "tick 3")), 0) << agent->output();
    ASSERT_GE(agent->waitLine([](const std::string& l) { return countOf(l) >= 3; }), 0) << agent->output();
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleCounter", "count 1 (tick 1 from unit 100)")), 0);
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleCounter", "counter on unit 101 starts at 0")), 0);
    // The bundle runs before its plugins.
    const int bundleUp = agent->waitLine(traceStarting("Sample_CSampleScreens", "screens bundle started"));
    const int homeUp = agent->waitLine(traceStarting("Sample_CSampleScreens", "screen home shown"));
    EXPECT_GE(bundleUp, 0);
    EXPECT_LT(bundleUp, homeUp);
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleScreens", "screen media shown")), 0);
    EXPECT_GE(host->waitContains("starting later"), 0) << host->output();
    EXPECT_TRUE(startedAllOrAllButTheDelayed(host->output())) << host->output();

    // One scripted speech turn on the speech services stand-in: the ruleset
    // (its lines name the intent groups through the name service) chooses
    // the destination, whose prompt comes from the resource manager.
    EXPECT_GE(agent->waitLine(traceStarting("Speech_SpeechTypes_SpeechRulset",
                                            "CSpeechRuleset: Adding rule INTENTGROUP_NavDestination with weight: 80")),
              0)
        << agent->output();
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleSpeechTurn",
                                            "turn: intent group 12 (NavDestination) chosen, weight 80")),
              0)
        << agent->output();
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleSpeechTurn",
                                            "turn: Navigation says: <address>Navigating to Berlin, Unter den "
                                            "Linden.</address>")),
              0)
        << agent->output();

    // The worker's scope is quiet by default although its jobs ran already...
    const int thirdTick = agent->waitLine(traceStarting("Sample_CSampleClock", "tick 3"));
    for (const std::string& line : agent->lines()) {
        EXPECT_FALSE(traceOf(line, "Sample_CSampleWorker")) << line;
    }
    // The scope list names the scopes of the plugin libraries too (loaded
    // after the host connected), with their levels.
    agent->send("scopes");
    ASSERT_GE(agent->waitContains("scopes-end hmihost"), 0) << agent->output();
    EXPECT_GE(agent->waitLine([](const std::string& l) {
        return l.compare(0, 35, "scope hmihost Sample_CSampleWorker ") == 0 && l.find(" level=0x30") != std::string::npos;
    }),
              0)
        << agent->output();
    // ... raised through the agent, its lines appear.
    agent->send("level Sample_CSampleWorker 0x34");
    EXPECT_GE(agent->waitLine([](const std::string& l) {
        return l.compare(0, 35, "level hmihost Sample_CSampleWorker ") == 0 && l.find(" level=0x34") != std::string::npos;
    }),
              0)
        << agent->output();
    const int job = agent->waitLine(
        [](const std::string& l) {
            std::string text;
            return traceOf(l, "Sample_CSampleWorker", &text) && text.find("17984 primes below 200000") != std::string::npos;
        },
        static_cast<size_t>(thirdTick));
    EXPECT_GE(job, 0) << agent->output();
    // The journal logs through scribe: lines with its method's prefix next to
    // the trace, debug lines held back by its min level...
    const std::string timerPrefix = "[Sample::CSampleJournal::onTimer] ";
    ASSERT_GE(agent->waitLine(traceStarting("Sample_CSampleJournal", timerPrefix + "entry ")), 0) << agent->output();
    for (const std::string& line : agent->lines()) {
        std::string text;
        EXPECT_FALSE(traceOf(line, "Sample_CSampleJournal", &text) && text.find("debug detail") != std::string::npos)
            << line;
    }
    // ... until its callback lowers the min level, live.
    agent->send("call Sample_CSampleJournal_minLevel 64 0");
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleJournal", timerPrefix + "debug detail of entry ")), 0)
        << agent->output();
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleJournal", timerPrefix + "Exit.")), 0) << agent->output();
    // Kept for the next start.
    agent->send("persist");
    EXPECT_GE(agent->waitContains("persisted hmihost  levels stored"), 0) << agent->output();

    // SIGTERM: a clean stop in order, exit code 0.
    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    const int status = host->wait(kWaitMs);
    EXPECT_TRUE(exitedWith(status, 0)) << "status " << status << "\n" << host->output() << hostErrors();
    EXPECT_GE(host->waitContains("hmihost: stopped"), 0) << host->output();
    ASSERT_GE(agent->waitContains("disconnected hmihost"), 0) << agent->output();
    long lastCount = -1;
    for (const std::string& line : agent->lines()) {
        lastCount = std::max(lastCount, countOf(line));
    }
    ASSERT_GE(lastCount, 3);
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleCounter",
                                            "counter stops at " + std::to_string(lastCount))),
              0)
        << agent->output();
    // Plugins stop before what they depend on.
    const int homeDown = agent->waitLine(traceStarting("Sample_CSampleScreens", "screen home hidden"));
    const int mediaDown = agent->waitLine(traceStarting("Sample_CSampleScreens", "screen media hidden"));
    const int bundleDown =
        agent->waitLine(traceStarting("Sample_CSampleScreens", "screens bundle stopped with 0 screens on show"));
    EXPECT_GE(homeDown, 0);
    EXPECT_GE(mediaDown, 0);
    EXPECT_LT(homeDown, bundleDown);
    EXPECT_LT(mediaDown, bundleDown);
    EXPECT_GE(agent->waitLine(traceStarting("HmiHost_CHmiHost", "stopped")), 0);
    EXPECT_EQ(hostErrors().find("ASSERTION FAILED"), std::string::npos) << hostErrors();

    // The registry tool reads the count from the store the host flushed.
    int toolStatus = 0;
    const std::string dump = runTool({CFGVAULT_EXE, "dump", storePath()}, m_dir.file("tool.err"), &toolStatus);
    EXPECT_TRUE(exitedWith(toolStatus, 0)) << dump;
    EXPECT_NE(dump.find("application 42:"), std::string::npos) << dump;
    EXPECT_NE(dump.find("subkey    1  uint32  " + std::to_string(lastCount) + " "), std::string::npos) << dump;

    // Started again, the counter goes on from the stored count, and the
    // worker's persisted level is in force from the start.
    const size_t mark = agent->lines().size();
    host = startHost();
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleCounter",
                                            "counter on unit 101 starts at " + std::to_string(lastCount)),
                              mark),
              0)
        << agent->output();
    const int next = agent->waitLine([](const std::string& l) { return countOf(l) >= 0; }, mark);
    ASSERT_GE(next, 0) << agent->output();
    EXPECT_EQ(countOf(agent->lines()[static_cast<size_t>(next)]), lastCount + 1);
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleWorker", "job "), mark), 0) << agent->output();

    ASSERT_EQ(kill(host->pid(), SIGINT), 0);
    const int status2 = host->wait(kWaitMs);
    EXPECT_TRUE(exitedWith(status2, 0)) << "status " << status2 << "\n" << host->output() << hostErrors();
    EXPECT_GE(host->waitContains("hmihost: Interrupt received"), 0) << host->output();

    agent->send("quit");
    EXPECT_TRUE(exitedWith(agent->wait(kWaitMs), 0)) << agent->output();
}

// The host reads the coding from the settings page: the variant server's
// checksums at start, a plugin's answers through the instance cache and its
// own variant client in the trace, the same answers as the coding tool's.
TEST_F(HmiHostEndToEnd, VariantsAnsweredFromTheSettingsPage)
{
    int status = 0;
    const std::string tool =
        runTool({CODINGTOOL_EXE, "--dir", CODING_SAMPLE_DIR, "variant", "20870"}, m_dir.file("tool.err"), &status);
    const size_t va = tool.find("VA checksum: ");
    const size_t iva = tool.find("IVA checksum: ");
    ASSERT_TRUE(va != std::string::npos && iva != std::string::npos) << tool;
    auto lower = [](std::string s) {
        for (char& c : s) {
            c = static_cast<char>(tolower(c));
        }
        return s;
    };
    const std::string vaSum = lower(tool.substr(va + 13, 10));
    const std::string ivaSum = lower(tool.substr(iva + 14, 10));
    const bool b20870 = tool.find(": set") != std::string::npos;

    std::unique_ptr<CChild> agent = startAgent();
    std::unique_ptr<CChild> host = startHost();
    EXPECT_GE(agent->waitLine([&](const std::string& l) {
        std::string text;
        return traceOf(l, "HmiHost_CHmiHost", &text) && text.find("variant server on " + m_page) == 0 &&
               text.find("VA checksum " + vaSum + ", IVA checksum " + ivaSum) != std::string::npos;
    }),
              0)
        << agent->output() << tool;
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleVariants", std::string("variant 20870 internal feature from "
                                                                                  "VA 160: ") +
                                                                          (b20870 ? "set" : "not set"))),
              0)
        << agent->output();
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleVariants", "variant 40015 always set (composite): set")), 0);
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleVariants", "variant 40001 main HMI (composite, role): set")),
              0);
    EXPECT_GE(agent->waitLine(traceStarting("Sample_CSampleVariants", "variant 30042 our own variant 30042: set")), 0)
        << agent->output();

    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    const int stopped = host->wait(kWaitMs);
    EXPECT_TRUE(exitedWith(stopped, 0)) << "status " << stopped << "\n" << host->output() << hostErrors();
    EXPECT_EQ(hostErrors().find("ASSERTION FAILED"), std::string::npos) << hostErrors();
    agent->send("quit");
    EXPECT_TRUE(exitedWith(agent->wait(kWaitMs), 0)) << agent->output();
}

TEST_F(HmiHostEndToEnd, RunsWithoutAnAgentForItsRunTimeOnOneUnit)
{
    std::unique_ptr<CChild> host = startHost({"--units", "1", "--run-time", "2"});
    const int status = host->wait(kWaitMs);
    EXPECT_TRUE(exitedWith(status, 0)) << "status " << status << "\n" << host->output() << hostErrors();
    const std::string out = host->output();
    // Every plugin finds a unit when there is only one.
    EXPECT_TRUE(startedAllOrAllButTheDelayed(out)) << out;
    EXPECT_NE(out.find("hmihost: run time of 2 s is over"), std::string::npos) << out;
    EXPECT_NE(out.find("hmihost: stopped"), std::string::npos) << out;
    EXPECT_NE(hostErrors().find("no trace agent at " + socketPath()), std::string::npos) << hostErrors();
    EXPECT_EQ(hostErrors().find("ASSERTION FAILED"), std::string::npos) << hostErrors();
}

// A store path the host cannot write: refused at start with one line and
// exit 1, instead of running and losing what the plugins keep.
TEST_F(HmiHostEndToEnd, UnusableStorePathRefusesToStart)
{
    FILE* f = fopen(m_dir.file("plain-file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(mkdir(m_dir.file("read-only").c_str(), 0555), 0);
    struct SCase {
        const char* what;
        std::string store;
    };
    std::vector<SCase> cases = {{"folder is a file", m_dir.file("plain-file/registry")},
                                {"folder below a file", m_dir.file("plain-file/sub/registry")}};
    if (geteuid() != 0) { // root writes into read-only folders
        cases.push_back({"read-only folder", m_dir.file("read-only/registry")});
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(m_dir.file("host.err").c_str());
        // The run time only bounds a host that (wrongly) starts.
        std::unique_ptr<CChild> host = startHost({"--run-time", "1"}, {}, c.store);
        const int status = host->wait(kWaitMs);
        EXPECT_TRUE(exitedWith(status, 1)) << "status " << status << "\n" << host->output() << hostErrors();
        const std::string err = hostErrors();
        const size_t at = err.find("hmihost: cannot keep the registry on " + c.store + ": ");
        EXPECT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find('\n', at), err.size() - 1) << err; // one line, the last
        EXPECT_EQ(err.find("ASSERTION FAILED"), std::string::npos) << err;
        EXPECT_FALSE(access((c.store + ".ffs").c_str(), F_OK) == 0);
    }
    chmod(m_dir.file("read-only").c_str(), 0755);
}

// The store folder goes away while the host runs: the final flush fails, and
// the host says so and exits non-zero instead of 0.
TEST_F(HmiHostEndToEnd, FailedFinalFlushExitsNonZero)
{
    std::unique_ptr<CChild> agent = startAgent();
    std::unique_ptr<CChild> host = startHost();
    ASSERT_GE(host->waitContains("started:"), 0) << host->output() << hostErrors();
    ASSERT_GE(agent->waitLine([](const std::string& l) { return countOf(l) >= 1; }), 0) << agent->output();
    // A file where the folder was: nothing can be written there any more.
    ASSERT_EQ(rename(m_dir.file("data").c_str(), m_dir.file("data.away").c_str()), 0);
    FILE* f = fopen(m_dir.file("data").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // A count committed after that makes the registry differ from the store.
    const size_t mark = agent->lines().size();
    ASSERT_GE(agent->waitLine([](const std::string& l) { return countOf(l) >= 1; }, mark), 0) << agent->output();

    ASSERT_EQ(kill(host->pid(), SIGTERM), 0);
    const int status = host->wait(kWaitMs);
    EXPECT_TRUE(exitedWith(status, 3)) << "status " << status << "\n" << host->output() << hostErrors();
    EXPECT_NE(hostErrors().find("hmihost: the registry could not be stored on " + storePath() + ".ffs"),
              std::string::npos)
        << hostErrors();
    EXPECT_GE(host->waitContains("hmihost: stopped"), 0) << host->output();
    agent->send("quit");
    EXPECT_TRUE(exitedWith(agent->wait(kWaitMs), 0)) << agent->output();
}

// A stop signal that comes while the process is still loading its libraries
// (here sent by a library loaded ahead of all others, from its initialiser)
// ends in the orderly stop and exit 0, not in death by the signal.
TEST_F(HmiHostEndToEnd, StopSignalDuringStartUpGivesTheOrderlyStop)
{
    const char* asan = getenv("ASAN_OPTIONS");
    // The preloaded library would come before the sanitizer runtime.
    const std::string asanOptions =
        std::string("ASAN_OPTIONS=") + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
        "verify_asan_link_order=0";
    std::unique_ptr<CChild> host =
        startHost({"--run-time", "600"}, {std::string("LD_PRELOAD=") + SIGTERM_AT_LOAD_LIB, asanOptions});
    const int status = host->wait(kWaitMs);
    EXPECT_TRUE(exitedWith(status, 0)) << "status " << status << "\n" << host->output() << hostErrors();
    const std::string out = host->output();
    EXPECT_NE(out.find("hmihost: started:"), std::string::npos) << out;
    EXPECT_NE(out.find("hmihost: Terminated received"), std::string::npos) << out;
    EXPECT_NE(out.find("hmihost: stopped"), std::string::npos) << out;
    EXPECT_EQ(hostErrors().find("ASSERTION FAILED"), std::string::npos) << hostErrors();
}

TEST_F(HmiHostEndToEnd, HelpAndBadArguments)
{
    int status = 0;
    const std::string help = runTool({HMIHOST_EXE, "--help"}, m_dir.file("help.err"), &status);
    EXPECT_TRUE(exitedWith(status, 0));
    for (const char* option : {"--plugins DIR", "--store PATH", "--agent PATH", "--units N", "--run-time SECS"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{HMIHOST_EXE, "--units", "0"}, {HMIHOST_EXE, "--units", "157"},
          {HMIHOST_EXE, "--run-time", "-1"}, {HMIHOST_EXE, "--store"}, {HMIHOST_EXE, "--bogus"}}) {
        runTool(bad, m_dir.file("bad.err"), &status);
        EXPECT_TRUE(exitedWith(status, 2)) << bad[1] << " status " << status;
    }
}

} // namespace
