// The host's framework support end to end: the coding change across starts
// of the real hmihost over a settings page written by the real sysetpage,
// and test commands sent over TCP by the real hmievent, with the real trace
// agent showing the host's traces.
#include "CStreamPeer.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "HmiTestWait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kWaitMs = 120000;

class CChild : public hmitest::CTestChildProcess {
public:
    CChild(const std::vector<std::string>& args, const std::string& stderrFile,
           const std::vector<std::string>& env = {})
        : CTestChildProcess(args, options(stderrFile, env))
    {
    }

private:
    static hmitest::SChildOptions options(const std::string& stderrFile, const std::vector<std::string>& env)
    {
        hmitest::SChildOptions o;
        o.env = env;
        o.stderrFile = stderrFile;
        return o;
    }
};


std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return s;
}

class HmiHostDiagAid : public ::testing::Test {
protected:
    // A settings page of the test's own from the sample coding, and two HMI
    // blocks: the sample's, and the sample's with test commands enabled
    // (parameter HMI_WARNUNG_64, byte 27 bits 1-2, coded to 2).
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        const std::string base = "/hmihost-diag-" + std::to_string(getpid());
        m_page = base + "-page";
        m_lock = base + "-lock";
        m_create = base + "-create";
        ASSERT_EQ(sysetpage({"create", "--blocks", CODING_SAMPLE_DIR}), 0);
        hmitest::Bytes hmi = hmitest::readFile(std::string(CODING_SAMPLE_DIR) + "/HMI");
        ASSERT_GT(hmi.size(), 27u);
        ASSERT_TRUE(hmitest::writeFile(m_dir.file("HMI.sample"), hmi));
        hmi[27] = static_cast<unsigned char>((hmi[27] & ~0x06) | (2 << 1));
        ASSERT_TRUE(hmitest::writeFile(m_dir.file("HMI.testcmd"), hmi));

        m_agent.reset(new CChild({QTXAGENT_EXE, "--socket", m_dir.file("agent.sock")}, m_dir.file("agent.err")));
        ASSERT_GE(m_agent->waitContains("listening"), 0) << m_agent->output();
    }
    void TearDown() override { sysetpage({"remove"}); }

    int sysetpage(std::vector<std::string> args)
    {
        std::vector<std::string> all = {SYSETPAGE_EXE, "--page", m_page, "--lock", m_lock, "--create-lock", m_create};
        all.insert(all.end(), args.begin(), args.end());
        hmitest::SChildOptions o;
        o.stderrFile = m_dir.file("sysetpage.err");
        return hmitest::CTestChildProcess::run(all, o, nullptr, kWaitMs);
    }
    std::unique_ptr<CChild> startHost()
    {
        std::vector<std::string> args = {HMIHOST_EXE, "--plugins", SAMPLE_PLUGIN_DIR, "--store", m_dir.file("data/registry"),
                                         "--agent", m_dir.file("agent.sock"), "--page", m_page, "--lock", m_lock,
                                         "--listen", "0"};
        return std::unique_ptr<CChild>(
            new CChild(args, m_dir.file("host.err"), {"SYSETPAGE_CREATE_LOCK=" + m_create}));
    }
    // The address the host listens on, empty when it did not say.
    static std::string addressOf(CChild& host)
    {
        const std::string prefix = "hmihost: listening for event streams on ";
        const std::string line = host.waitFor({prefix});
        return line.empty() ? std::string() : line.substr(prefix.size());
    }
    // hmievent send of a test command; its exit code, the text of the answer.
    int command(const std::string& addr, const std::string& text, std::string* pAnswer, int timeoutSecs = 120)
    {
        std::string out;
        hmitest::SChildOptions o;
        o.stderrFile = m_dir.file("hmievent.err");
        const int rc = hmitest::CTestChildProcess::run(
            {HMIEVENT_EXE, "send", addr, "CHmiTestCmdEvent", "str:" + text, "--load", DIAGAID_LIB, "--replies", "1",
             "--timeout", std::to_string(timeoutSecs)},
            o, &out, kWaitMs);
        // event CHmiTestCmdEvent process=P unit=U dispatch=0x....0001 command="TEXT"
        // (the answers here hold no character JSON escapes)
        const size_t at = out.find("event CHmiTestCmdEvent ");
        const size_t field = out.find(" command=\"", at);
        const size_t end = out.find("\"\n", field);
        if (pAnswer != nullptr) {
            *pAnswer = at == std::string::npos || field == std::string::npos || end == std::string::npos
                           ? out
                           : out.substr(field + 10, end - field - 10);
        }
        if (at != std::string::npos) {
            EXPECT_NE(out.find("dispatch=0x", at), std::string::npos);
            EXPECT_EQ(out.substr(out.find("dispatch=0x", at) + 15, 4), "0001") << out;
        }
        return rc;
    }
    // A trace line of the host's test commands with the text.
    int commandTrace(const std::string& text, size_t from = 0)
    {
        return m_agent->waitLine(
            [text](const std::string& l) {
                return l.compare(0, 14, "trace hmihost ") == 0 && l.find("HmiHost_CHostTestCommands") != std::string::npos &&
                       l.find(text) != std::string::npos;
            },
            from);
    }
    // The VA checksum codingtool reads from the page, in lower case.
    std::string vaChecksumOfThePage()
    {
        std::string out;
        hmitest::SChildOptions o;
        o.stderrFile = m_dir.file("codingtool.err");
        o.env = {"SYSETPAGE_CREATE_LOCK=" + m_create};
        hmitest::CTestChildProcess::run(
            {CODINGTOOL_EXE, "--page", "--page-name", m_page, "--lock-name", m_lock, "variant", "1"}, o, &out, kWaitMs);
        const size_t at = out.find("VA checksum: ");
        return at == std::string::npos ? out : lower(out.substr(at + 13, 10));
    }
    void stop(CChild& host)
    {
        ASSERT_EQ(kill(host.pid(), SIGTERM), 0);
        EXPECT_EQ(host.wait(kWaitMs), 0) << host.output() << hmitest::readText(m_dir.file("host.err"));
    }

    hmitest::CTestTempDir m_dir{"hmidiag"};
    std::string m_page;
    std::string m_lock;
    std::string m_create;
    std::unique_ptr<CChild> m_agent;
};

TEST_F(HmiHostDiagAid, CodingChangeAcrossStartsAndTestCommandsOverTcp)
{
    ASSERT_EQ(sysetpage({"set-block", "7", m_dir.file("HMI.testcmd")}), 0);
    const std::string va = vaChecksumOfThePage();
    ASSERT_EQ(va.size(), 10u) << va;

    // First start on this store: changed; the languages of the sample coding.
    {
        std::unique_ptr<CChild> host = startHost();
        EXPECT_FALSE(host->waitFor({"hmihost: coding changed since the last start (VA checksum " + va}).empty())
            << host->output();
        // The sample coding: master 20604, offered 20599 20607 20609 20617 20621 20627 21451 20631.
        EXPECT_FALSE(host->waitFor({"hmihost: languages of the coding: master 6, offered 2 21 8 14 29 20 34 11"}).empty())
            << host->output();
        const std::string addr = addressOf(*host);
        ASSERT_FALSE(addr.empty()) << host->output() << hmitest::readText(m_dir.file("host.err"));
        struct Case {
            const char* command;
            std::string answer;
        } cases[] = {
            {"coding", "coding: changed since the last start, VA checksum " + va},
            {"help", "help: commands: coding help languages units"},
            {"units", "units: 2 units"},
            {"languages", "languages: master 6, offered 2 21 8 14 29 20 34 11"},
            {"nonsense", "nonsense: unknown test command (try help)"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            std::string answer;
            EXPECT_EQ(command(addr, c.command, &answer), 0) << hmitest::readText(m_dir.file("hmievent.err"));
            EXPECT_EQ(answer.compare(0, c.answer.size(), c.answer), 0) << answer;
            EXPECT_GE(commandTrace(std::string("test command '") + c.command + "': "), 0) << m_agent->output();
        }
        stop(*host);
    }
    // Second start, same coding: unchanged, recorded by the first.
    {
        std::unique_ptr<CChild> host = startHost();
        EXPECT_FALSE(host->waitFor({"hmihost: coding unchanged since the last start (VA checksum " + va}).empty())
            << host->output();
        const std::string addr = addressOf(*host);
        std::string answer;
        EXPECT_EQ(command(addr, "coding", &answer), 0);
        const std::string unchanged = "coding: unchanged since the last start, VA checksum " + va;
        EXPECT_EQ(answer.compare(0, unchanged.size(), unchanged), 0) << answer;
        stop(*host);
    }
    // The platform writes another HMI block (test commands off again): changed,
    // and the host offers no test commands.
    ASSERT_EQ(sysetpage({"set-block", "7", m_dir.file("HMI.sample")}), 0);
    const std::string other = vaChecksumOfThePage();
    EXPECT_NE(other, va);
    {
        const size_t from = m_agent->lines().size();
        std::unique_ptr<CChild> host = startHost();
        EXPECT_FALSE(host->waitFor({"hmihost: coding changed since the last start (VA checksum " + other}).empty())
            << host->output();
        const std::string addr = addressOf(*host);
        EXPECT_GE(commandTrace("test commands are off in this coding", from), 0) << m_agent->output();
        // Nobody answers; hmievent gives up after its bound.
        std::string answer;
        EXPECT_EQ(command(addr, "coding", &answer, 3), 1) << answer;
        stop(*host);
    }
    EXPECT_EQ(hmitest::readText(m_dir.file("host.err")).find("ASSERTION FAILED"), std::string::npos)
        << hmitest::readText(m_dir.file("host.err"));
}

// Two peers flood the host with diagnosis events (each answered by the echo
// unit, and the answers read) while a third asks for help: the host holds the
// flooders back and answers the third. The time it took is printed, not
// asserted.
TEST_F(HmiHostDiagAid, HelpIsAnsweredWhileTwoPeersFlood)
{
    ASSERT_EQ(sysetpage({"set-block", "7", m_dir.file("HMI.testcmd")}), 0);
    std::unique_ptr<CChild> host = startHost();
    const std::string addr = addressOf(*host);
    ASSERT_FALSE(addr.empty()) << host->output() << hmitest::readText(m_dir.file("host.err"));
    const unsigned int port = static_cast<unsigned int>(atoi(addr.c_str() + addr.rfind(':') + 1));
    const std::string err = m_dir.file("capture.err");
    const hosttest::Bytes diag = hosttest::CStreamPeer::capture(HMIEVENT_EXE, {"CHmiDiagEvent", "u32:1", "blob:0102"}, err);
    const hosttest::Bytes help = hosttest::CStreamPeer::capture(
        HMIEVENT_EXE, {"CHmiTestCmdEvent", "str:help", "--load", DIAGAID_LIB}, err);
    ASSERT_FALSE(diag.empty() || help.empty()) << hmitest::readText(err);

    std::atomic<bool> bDone{false};
    size_t sent[2] = {0, 0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 2; ++i) {
        flooders.emplace_back([&, i] {
            hosttest::CStreamPeer peer(port);
            // Held back for 60 s would mean the host stopped answering.
            peer.flood(diag, ~size_t(0), 60000, true, &sent[i], [&] { return bDone.load(); });
        });
    }
    // The flood runs for a while before the question.
    hmitest::waitUntil([] { return false; }, 3000);
    hosttest::CStreamPeer asker(port);
    ASSERT_TRUE(asker.ok());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(asker.send(help));
    const bool answered = asker.readPacketUntil(
        [](const hosttest::Bytes& frame) {
            return hosttest::holds(frame, "CHmiTestCmdEvent") &&
                   hosttest::holds(frame, hosttest::units("help: commands: coding help languages units"));
        },
        30000);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    bDone = true;
    for (std::thread& t : flooders) {
        t.join();
    }
    EXPECT_TRUE(answered);
    std::printf("[ figure   ] help answered after %lld ms; the flooders sent %zu and %zu bytes\n", ms, sent[0],
                sent[1]);
    EXPECT_GT(sent[0] + sent[1], 0u);
    stop(*host);
}

} // namespace
