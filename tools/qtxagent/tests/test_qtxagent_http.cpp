// The trace console's server (qtxagent --http) without a browser: its files,
// its safety rules (token, Host, Origin, limits, bad messages, too many
// pages), batches of events, a page that never reads, commands from a page
// steering a real client, a recording served and its export. The agent and
// the trace clients are real processes; the pages are this test's own
// sockets (CQtxTestHttp).
#include "CQtxTestHttp.h"
#include "CQtxTestPeer.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "HmiTestWait.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hmitest::CTestChildProcess;

const int kWaitMs = CQtxTestHttp::kWaitMs;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const long kRssBoundKb = 3L * 1024 * 1024;
#else
const long kRssBoundKb = 768L * 1024;
#endif

// A running agent with its console's port and token.
struct SAgent {
    std::unique_ptr<CTestChildProcess> process;
    unsigned short port = 0;
    std::string token;
    std::string url;
    // "?token=..." or "" (and "&token=..." with bAmp).
    std::string q(bool bAmp = false) const { return token.empty() ? "" : (bAmp ? "&" : "?") + std::string("token=") + token; }
};

// Starts qtxagent with 'args' (after the binary) and waits for its http line.
SAgent startAgent(const std::vector<std::string>& args)
{
    SAgent a;
    std::vector<std::string> all{QTXAGENT_BIN};
    all.insert(all.end(), args.begin(), args.end());
    hmitest::SChildOptions o;
    o.pipeStdin = true;
    a.process = std::make_unique<CTestChildProcess>(all, o);
    const std::string line = a.process->waitFor({"\"event\":\"http\""});
    EXPECT_FALSE(line.empty()) << "no http line";
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"text\":\"(http://[^\"/]*:([0-9]+)/(\\?token=([^\"]+))?)\""))) {
        a.url = m[1];
        a.port = static_cast<unsigned short>(std::stoi(m[2]));
        a.token = m[4];
    }
    EXPECT_NE(a.port, 0) << line;
    return a;
}

SAgent startLive(const std::string& sock, const std::vector<std::string>& more = {})
{
    std::vector<std::string> args{"--socket", sock, "--json", "--http", "0"};
    args.insert(args.end(), more.begin(), more.end());
    SAgent a = startAgent(args);
    EXPECT_FALSE(a.process->waitFor({"\"event\":\"listening\""}).empty());
    return a;
}

// 'target' with the agent's token added to its query.
std::string withToken(const SAgent& a, const std::string& target)
{
    return target + a.q(target.find('?') != std::string::npos);
}

// Ends the agent with SIGTERM; its exit code (bounded wait).
int terminate(SAgent& a)
{
    kill(a.process->pid(), SIGTERM);
    return a.process->wait(kWaitMs);
}

Json::Value parse(const std::string& text)
{
    Json::CharReaderBuilder b;
    Json::Value v;
    std::string errors;
    const std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errors)) {
        ADD_FAILURE() << "not JSON: " << text.substr(0, 200);
    }
    return v;
}

// What a page got so far.
struct SPageLog {
    Json::Value hello;
    std::vector<Json::Value> events;
    std::vector<Json::Value> lines;
    std::vector<Json::Value> answers;
    std::vector<Json::Value> stats;
    Json::Value lastBatch;
    int nBatches = 0;
    int nMessages = 0;
};

// Reads a page's messages into 'log' until 'done' holds (true) or the time
// is up or the connection ends (false).
bool readUntil(CQtxTestHttp& page, SPageLog& log, const std::function<bool(const SPageLog&)>& done,
               int timeoutMs = kWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done(log)) {
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
        std::string text;
        int opcode = 0;
        if (left <= 0 || !page.readMessage(text, opcode, left) || opcode != 1) {
            return false;
        }
        ++log.nMessages;
        const Json::Value v = parse(text);
        const std::string type = v["type"].asString();
        if (type == "hello") {
            log.hello = v;
        } else if (type == "batch") {
            ++log.nBatches;
            log.lastBatch = v;
            for (const Json::Value& e : v["events"]) {
                log.events.push_back(e);
            }
            for (const Json::Value& l : v["lines"]) {
                log.lines.push_back(l);
            }
        } else if (type == "answer") {
            log.answers.push_back(v);
        } else if (type == "stats") {
            log.stats.push_back(v);
        } else {
            ADD_FAILURE() << "unknown message " << text.substr(0, 200);
        }
    }
    return true;
}

// A page connected and greeted.
bool openPage(const SAgent& a, CQtxTestHttp& page, SPageLog& log, int rcvbuf = 0)
{
    if (page.upgrade(a.port, "/ws" + a.q(), "", "", rcvbuf) != 101) {
        return false;
    }
    return readUntil(page, log, [](const SPageLog& l) { return !l.hello.isNull(); });
}

bool anyEvent(const SPageLog& log, const std::function<bool(const Json::Value&)>& match)
{
    for (const Json::Value& e : log.events) {
        if (match(e)) {
            return true;
        }
    }
    return false;
}

bool anyLine(const SPageLog& log, const std::string& event, const std::string& field = std::string(),
             const std::string& value = std::string())
{
    for (const Json::Value& l : log.lines) {
        if (l["event"].asString() == event && (field.empty() || l[field].asString() == value)) {
            return true;
        }
    }
    return false;
}

void dumpOnFailure(const SAgent& a)
{
    if (::testing::Test::HasFailure() && a.process) {
        const std::string out = a.process->output();
        ADD_FAILURE() << "agent said (last 3000 bytes):\n" << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }
}

hmitest::SChildOptions clientOf(const std::string& sock, bool bPipes = false)
{
    hmitest::SChildOptions o;
    o.env = {"QTX_AGENT_DEVICE=" + sock};
    o.captureStdout = bPipes;
    o.pipeStdin = bPipes;
    return o;
}

// The test's own trace client, registered as 'name' with the scope "Flood"
// (0x100) and answering the agent, once the agent knows the scope's name.
bool connectFlood(CQtxTestPeer& peer, const std::string& sock, const std::string& name)
{
    peer.entries()[0x100] = {"Flood", 0x3f, "", false};
    if (!peer.connect(sock) || !peer.registerAs(name)) {
        return false;
    }
    peer.startServing();
    return hmitest::waitUntil([&]() { return peer.answered() >= 3; }, kWaitMs);
}

// Sends n trace events of the scope "Flood" in writes of up to 5,000; the
// last one's text is "last", the others 'text'.
bool sendFlood(CQtxTestPeer& peer, int n, const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) {
        std::vector<uint8_t> p;
        CQtxTestPeer::put32(p, 0x100);
        CQtxTestPeer::put32(p, 7);
        CQtxTestPeer::put32(p, uint32_t(i));
        p.push_back(4);
        const std::string t = i == n - 1 ? "last" : text;
        p.insert(p.end(), t.begin(), t.end());
        p.push_back(0);
        const std::vector<uint8_t> m = CQtxTestPeer::message(QTX_MSG_TRACE, QTX_KIND_EVENT, p);
        bytes.insert(bytes.end(), m.begin(), m.end());
        if (i % 5000 == 4999 || i == n - 1) {
            if (!peer.send(bytes)) {
                return false;
            }
            bytes.clear();
        }
    }
    return true;
}

bool sawLast(const SPageLog& l)
{
    return anyEvent(l, [](const Json::Value& e) { return e["x"].asString() == "last"; });
}

}  // namespace

// Each test's folder (the agent's socket, recordings) and its agent, whose
// output is shown when the test failed.
class QtxAgentHttp : public ::testing::Test {
protected:
    void TearDown() override { dumpOnFailure(m_agent); }
    // The live agent on this test's socket, serving the console.
    SAgent& live(const std::vector<std::string>& more = {})
    {
        m_agent = startLive(m_sock, more);
        return m_agent;
    }

    hmitest::CTestTempDir m_dir{"qtxh"};
    const std::string m_sock = m_dir.file("agent.sock");
    SAgent m_agent;
};

// The page's files as they are in the tool's folder, the headers every
// answer carries, and 404 for everything else.
TEST_F(QtxAgentHttp, ServesThePageFilesAndNothingElse)
{
    SAgent& a = live();
    // The page names its script and style sheet with its own token.
    std::string html = hmitest::readText(std::string(CONSOLE_DIR) + "/index.html");
    for (const std::string name : {"\"console.css\"", "\"console.js\""}) {
        const size_t at = html.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        html.insert(at + name.size() - 1, a.q());
    }
    const std::string js = hmitest::readText(std::string(CONSOLE_DIR) + "/console.js");
    const std::string css = hmitest::readText(std::string(CONSOLE_DIR) + "/console.css");
    struct SCase {
        const char* method;
        const char* target;
        int status;
        const char* type;
        const std::string* body;
    };
    const SCase cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8", &html},
        {"GET", "/index.html", 200, "text/html; charset=utf-8", &html},
        {"GET", "/console.js", 200, "text/javascript; charset=utf-8", &js},
        {"GET", "/console.css", 200, "text/css; charset=utf-8", &css},
        {"GET", "/console.js?x=1", 200, "text/javascript; charset=utf-8", &js},
        {"GET", "/nothing.html", 404, nullptr, nullptr},
        {"GET", "/../index.html", 404, nullptr, nullptr},
        {"GET", "/console/index.html", 404, nullptr, nullptr},
        {"GET", "//index.html", 404, nullptr, nullptr},
        {"GET", "/ws", 404, nullptr, nullptr},  // not an upgrade
        {"GET", "/export?format=dlt", 404, nullptr, nullptr},
        {"POST", "/", 404, nullptr, nullptr},
        {"DELETE", "/index.html", 404, nullptr, nullptr},
        {"POST", "/export?format=pdf", 400, nullptr, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const CQtxTestHttp::SAnswer r = CQtxTestHttp::request(a.port, c.method, withToken(a, c.target));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("cache-control"), "no-store");
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(r.header("referrer-policy"), "no-referrer");
        EXPECT_EQ(r.header("content-security-policy"), "default-src 'self'; connect-src 'self'; img-src 'self' data:");
        if (c.type != nullptr) {
            EXPECT_EQ(r.header("content-type"), c.type);
            EXPECT_EQ(r.body, *c.body);
        }
    }
    EXPECT_EQ(terminate(a), 0);
}

// With a token every route wants it: missing or wrong is 403, also for the
// WebSocket and the export; an address beyond loopback without --http-token
// gets a random one, printed in the http line.
TEST_F(QtxAgentHttp, TheTokenGuardsEveryRoute)
{
    struct SSetup {
        std::vector<std::string> args;
        bool bMadeToken;
    };
    // A token goes into addresses and the page as it is: anything that would
    // end or escape it there is refused.
    ASSERT_TRUE(hmitest::writeText(m_dir.file("bad-token"), "a\"b<script>\n"));
    ASSERT_TRUE(hmitest::writeText(m_dir.file("empty-token"), ""));
    const std::vector<std::vector<std::string>> refused = {
        {"--http-token", "a\"b"}, {"--http-token", "a b"}, {"--http-token", "a&b"}, {"--http-token", ""},
        {"--http-token-file", m_dir.file("bad-token")}, {"--http-token-file", m_dir.file("empty-token")},
        {"--http-token-file", m_dir.file("missing")}};
    for (const std::vector<std::string>& bad : refused) {
        SCOPED_TRACE(bad[0] + " " + bad[1]);
        hmitest::SChildOptions o;
        std::string out;
        EXPECT_EQ(CTestChildProcess::run({QTXAGENT_BIN, "--socket", m_sock, "--http", "0", bad[0], bad[1]}, o, &out),
                  2);
    }
    ASSERT_TRUE(hmitest::writeText(m_dir.file("token"), "s3cret-Token\n"));
    const SSetup setups[] = {
        {{"--http", "127.0.0.1:0", "--http-token", "s3cret-Token"}, false},
        {{"--http", "127.0.0.1:0", "--http-token-file", m_dir.file("token")}, false},
        {{"--http", "0.0.0.0:0"}, true},
        {{"--http", "127.0.0.1:0"}, true},  // loopback too: every local user reaches it
    };
    for (const SSetup& setup : setups) {
        SCOPED_TRACE(setup.args[1]);
        std::vector<std::string> args{"--socket", m_sock, "--json"};
        args.insert(args.end(), setup.args.begin(), setup.args.end());
        SAgent a = startAgent(args);
        if (setup.bMadeToken) {
            EXPECT_TRUE(std::regex_match(a.token, std::regex("[0-9a-f]{32}"))) << a.url;
        } else {
            EXPECT_EQ(a.token, "s3cret-Token");
        }
        // Other local users see the command line; the token is not on it.
        // (Under an emulator the process list shows the emulator's own copy.)
#ifndef HMI_TESTS_EMULATED
        const std::string cmdline = hmitest::readText("/proc/" + std::to_string(a.process->pid()) + "/cmdline");
        EXPECT_NE(cmdline.find("--http"), std::string::npos);
        EXPECT_EQ(cmdline.find(a.token), std::string::npos);
#endif
        const std::string wrong = a.token.substr(0, a.token.size() - 1) + (a.token.back() == 'a' ? "b" : "a");
        const std::vector<std::pair<std::string, int>> tokens = {
            {"", 403}, {"?token=" + wrong, 403}, {"?token=" + a.token + "x", 403}, {"?token=", 403},
            {"?token=" + a.token, 0}};
        for (const auto& t : tokens) {
            SCOPED_TRACE("query " + t.first);
            const std::string amp = t.first.empty() ? "" : "&" + t.first.substr(1);
            EXPECT_EQ(CQtxTestHttp::request(a.port, "GET", "/" + t.first).status, t.second ? t.second : 200);
            EXPECT_EQ(CQtxTestHttp::request(a.port, "GET", "/console.js" + t.first).status, t.second ? t.second : 200);
            EXPECT_EQ(CQtxTestHttp::request(a.port, "GET", "/console.css" + t.first).status, t.second ? t.second : 200);
            EXPECT_EQ(CQtxTestHttp::request(a.port, "POST", "/export?format=chrome" + amp, "", "1-10").status,
                      t.second ? t.second : 200);
            CQtxTestHttp ws;
            EXPECT_EQ(ws.upgrade(a.port, "/ws" + t.first, ""), t.second ? t.second : 101);
        }
        EXPECT_EQ(terminate(a), 0);
        dumpOnFailure(a);
    }
}

// On loopback the Host must name the agent's address or localhost with its
// port (a page of another site reaching it by DNS rebinding is refused);
// the WebSocket needs the Origin of the page it serves.
TEST_F(QtxAgentHttp, HostAndOriginAreChecked)
{
    SAgent& a = live();
    const std::string port = std::to_string(a.port);
    struct SCase {
        std::string host;    // "-": none
        std::string origin;  // "": http:// + host, "-": none
        int page;            // GET /
        int ws;              // the upgrade
    };
    const SCase cases[] = {
        {"127.0.0.1:" + port, "", 200, 101},
        {"localhost:" + port, "", 200, 101},
        {"evil.example:" + port, "", 403, 403},
        {"127.0.0.1", "", 403, 403},
        {"localhost:1" + port, "", 403, 403},
        {"-", "", 403, 403},
        {"127.0.0.1:" + port, "http://evil.example", 200, 403},
        {"127.0.0.1:" + port, "-", 200, 403},
        {"127.0.0.1:" + port, "http://localhost:" + port, 200, 403},
        {"127.0.0.1:" + port, "https://127.0.0.1:" + port, 200, 403},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE("Host " + c.host + ", Origin " + c.origin);
        EXPECT_EQ(CQtxTestHttp::request(a.port, "GET", withToken(a, "/"), "", "", c.host).status, c.page);
        if (c.host != "-") {
            CQtxTestHttp ws;
            EXPECT_EQ(ws.upgrade(a.port, withToken(a, "/ws"), c.origin, c.host), c.ws);
        }
    }
    EXPECT_EQ(terminate(a), 0);
}

// A message from a page over 64 KiB, binary, or not a command closes that
// page's connection with the code that says why; the agent serves on.
TEST_F(QtxAgentHttp, BadPageMessagesCloseTheConnection)
{
    SAgent& a = live();
    struct SCase {
        const char* what;
        int opcode;
        std::string payload;
        int code;
    };
    const SCase cases[] = {
        {"over 64 KiB", 1, "{\"type\":\"command\",\"id\":1,\"line\":\"" + std::string(70000, 'x') + "\"}", 1009},
        {"binary", 2, "{\"type\":\"command\",\"id\":1,\"line\":\"scopes\"}", 1003},
        {"not JSON", 1, "{\"type\":\"command\",", 1008},
        {"JSON and more", 1, "{\"type\":\"command\",\"id\":1,\"line\":\"scopes\"} {}", 1008},
        {"not an object", 1, "[1,2]", 1008},
        {"another type", 1, "{\"type\":\"hello\"}", 1008},
        {"line not a string", 1, "{\"type\":\"command\",\"id\":1,\"line\":5}", 1008},
        {"no id", 1, "{\"type\":\"command\",\"line\":\"scopes\"}", 1008},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CQtxTestHttp page;
        SPageLog log;
        ASSERT_TRUE(openPage(a, page, log));
        ASSERT_TRUE(page.sendFrame(c.opcode, c.payload));
        EXPECT_EQ(page.waitClose(), c.code);
    }
    // Still serving: a new page is greeted and a command is answered.
    CQtxTestHttp page;
    SPageLog log;
    ASSERT_TRUE(openPage(a, page, log));
    ASSERT_TRUE(page.sendText("{\"type\":\"command\",\"id\":\"x1\",\"line\":\"clients\"}"));
    EXPECT_TRUE(readUntil(page, log, [](const SPageLog& l) { return !l.answers.empty(); }));
    ASSERT_FALSE(log.answers.empty());
    EXPECT_EQ(log.answers[0]["id"].asString(), "x1");
    EXPECT_EQ(terminate(a), 0);
}

// 16 pages at once; the 17th gets 503 until one of them goes. A request
// that does not arrive within 10 s, or whose head is over 8 KiB, is closed
// without an answer.
TEST_F(QtxAgentHttp, PagesAndRequestsAreBounded)
{
    SAgent& a = live();
    std::vector<std::unique_ptr<CQtxTestHttp>> pages;
    for (int i = 0; i < 16; ++i) {
        pages.push_back(std::make_unique<CQtxTestHttp>());
        ASSERT_EQ(pages.back()->upgrade(a.port, withToken(a, "/ws"), ""), 101) << "page " << i + 1;
    }
    CQtxTestHttp extra;
    EXPECT_EQ(extra.upgrade(a.port, withToken(a, "/ws"), ""), 503);
    // The page files are still served.
    EXPECT_EQ(CQtxTestHttp::request(a.port, "GET", withToken(a, "/")).status, 200);
    pages.front()->close();
    EXPECT_TRUE(hmitest::waitUntil([&]() { return extra.upgrade(a.port, withToken(a, "/ws"), "") == 101; }, kWaitMs));

    // A flood of connections that send nothing: beyond 64 they are closed at
    // once, so the agent's descriptors stay free for its trace clients; the
    // pages stay served and requests are served again once the flood ends.
    std::vector<std::unique_ptr<CQtxTestHttp>> flood;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<CQtxTestHttp>());
        ASSERT_TRUE(flood.back()->connect(a.port)) << "connection " << i + 1;
    }
    EXPECT_TRUE(flood.back()->waitEnd(kWaitMs));
    size_t nOpenFds = 0;
    EXPECT_TRUE(hmitest::waitUntil([&]() {
        nOpenFds = hmitest::countOpenFds(a.process->pid());
        return nOpenFds < 64 + 16 + 32;
    }, kWaitMs)) << nOpenFds << " descriptors open in the agent";
    // While the flood holds every slot a new connection is closed unanswered.
    CQtxTestHttp client;
    EXPECT_EQ(client.upgrade(a.port, withToken(a, "/ws"), ""), -1);
    flood.clear();
    EXPECT_TRUE(hmitest::waitUntil([&]() { return CQtxTestHttp::request(a.port, "GET", withToken(a, "/")).status == 200; },
                                   kWaitMs));

    CQtxTestHttp big;
    ASSERT_TRUE(big.connect(a.port));
    ASSERT_TRUE(big.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(a.port) + "\r\nX-Big: " +
                            std::string(9000, 'b') + "\r\n\r\n"));
    CQtxTestHttp::SAnswer bigAnswer;
    EXPECT_FALSE(big.readAnswer(bigAnswer) && bigAnswer.status == 200);

    CQtxTestHttp slow;
    ASSERT_TRUE(slow.connect(a.port));
    ASSERT_TRUE(slow.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(slow.waitEnd(kWaitMs));
    const long ms = long(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    std::cout << "[ figures  ] an unfinished request closed after " << ms << " ms" << std::endl;
    EXPECT_GE(ms, 9000);
    EXPECT_EQ(terminate(a), 0);
}

// A client's burst reaches a page complete, in the agent's order, in far
// fewer messages than events; a page that opens later gets hello with the
// clients and everything held, in batches of at most 2,000 events.
TEST_F(QtxAgentHttp, EventsArriveInBatchesAndNewPagesGetWhatIsHeld)
{
    SAgent& a = live();
    const std::string& sock = m_sock;
    CQtxTestHttp page;
    SPageLog log;
    ASSERT_TRUE(openPage(a, page, log));
    EXPECT_EQ(log.hello["mode"].asString(), "live");
    EXPECT_EQ(log.hello["max_events"].asInt(), 100000);
    CQtxTestPeer burster;
    ASSERT_TRUE(connectFlood(burster, sock, "burster"));
    const long queued = 20000;
    ASSERT_TRUE(sendFlood(burster, int(queued), std::string(200, '.')));
    auto bursts = [](const SPageLog& l) {
        long n = 0;
        for (const Json::Value& e : l.events) {
            n += e["s"].asString() == "Flood" ? 1 : 0;
        }
        return n;
    };
    EXPECT_TRUE(readUntil(page, log, sawLast));
    EXPECT_EQ(bursts(log), queued);
    EXPECT_EQ(log.lastBatch["dropped_batches"].asInt(), 0);
    std::cout << "[ figures  ] " << log.events.size() << " events in " << log.nBatches << " batches" << std::endl;
    EXPECT_LT(log.nBatches * 20, int(log.events.size()));
    // Serials grow by one, in the order received; every field is there.
    for (size_t i = 0; i < log.events.size(); ++i) {
        const Json::Value& e = log.events[i];
        ASSERT_EQ(e["n"].asInt64(), log.events[0]["n"].asInt64() + (long long)i);
        if (e["s"].asString() == "Flood") {
            ASSERT_EQ(e["p"].asString(), "burster");
            ASSERT_EQ(e["k"].asString(), "trace");
            ASSERT_EQ(e["lv"].asInt(), 4);
            ASSERT_EQ(e["id"].asInt(), 0x100);
            ASSERT_EQ(e["th"].asString(), "00000007");
            ASSERT_GT(e["t"].asInt64(), 1600000000000000LL);
        }
    }
    EXPECT_TRUE(anyLine(log, "connected", "process", "burster"));

    // A new page: hello names the client and the held events follow.
    CQtxTestHttp late;
    SPageLog lateLog;
    ASSERT_TRUE(openPage(a, late, lateLog));
    EXPECT_EQ(lateLog.hello["held"].asUInt64(), log.events.size());
    ASSERT_EQ(lateLog.hello["clients"].size(), 1u);
    EXPECT_EQ(lateLog.hello["clients"][0]["process"].asString(), "burster");
    int nMostInABatch = 0;
    const auto heldIn = [&](const SPageLog& l) {
        nMostInABatch = std::max(nMostInABatch, int(l.lastBatch["events"].size()));
        return l.events.size() >= log.events.size();
    };
    EXPECT_TRUE(readUntil(late, lateLog, heldIn));
    ASSERT_EQ(lateLog.events.size(), log.events.size());
    EXPECT_EQ(lateLog.events.back()["n"], log.events.back()["n"]);
    EXPECT_LE(nMostInABatch, 2000);
    // Stats: the burst's scope has counts in the last minute.
    EXPECT_TRUE(readUntil(late, lateLog, [](const SPageLog& l) { return !l.stats.empty(); }));
    bool bRated = false;
    for (const Json::Value& r : lateLog.stats.back()["rates"]) {
        if (r["s"].asString() == "Flood" && r["n"].size() == 60u) {
            long long sum = 0;
            for (const Json::Value& n : r["n"]) {
                sum += n.asInt64();
            }
            bRated = sum == queued;
        }
    }
    EXPECT_TRUE(bRated) << Json::FastWriter().write(lateLog.stats.back());
    EXPECT_EQ(terminate(a), 0);
}

// A page that never reads loses its oldest batches, counted in what it
// gets when it reads again; the agent, its clients and the other pages go
// on as if it were not there, and the agent's memory stays bounded.
TEST_F(QtxAgentHttp, APageThatNeverReadsStallsNobody)
{
    SAgent& a = live();
    const std::string& sock = m_sock;
    CQtxTestHttp stuck;
    SPageLog stuckLog;
    ASSERT_TRUE(openPage(a, stuck, stuckLog, 4096));
    CQtxTestHttp other;
    SPageLog otherLog;
    ASSERT_TRUE(openPage(a, other, otherLog));

    // A flood from the test's own peer: far more than the stuck page's
    // queue holds (16 MiB) and than the agent holds (100,000 events).
    CQtxTestPeer flood;
    ASSERT_TRUE(connectFlood(flood, sock, "flood"));
    const int kFlood = 150000;
    ASSERT_TRUE(sendFlood(flood, kFlood, std::string(240, 'f')));
    // The other page gets the newest batch; the agent still serves a real client.
    EXPECT_TRUE(readUntil(other, otherLog, sawLast));
    CTestChildProcess client({E2E_PEER_CLIENT_BIN, "served"}, clientOf(sock, true));
    ASSERT_FALSE(client.waitFor({"open"}).empty());
    ASSERT_TRUE(client.write("burst 100\n"));
    EXPECT_FALSE(client.waitFor({"burst "}).empty());
    EXPECT_TRUE(readUntil(other, otherLog, [](const SPageLog& l) {
        return anyEvent(l, [](const Json::Value& e) { return e["s"].asString() == "E2E_Peer"; });
    }));
    ASSERT_TRUE(other.sendText("{\"type\":\"command\",\"id\":9,\"line\":\"clients\"}"));
    EXPECT_TRUE(readUntil(other, otherLog, [](const SPageLog& l) { return !l.answers.empty(); }));

    const std::string status = hmitest::readText("/proc/" + std::to_string(a.process->pid()) + "/status");
    std::smatch m;
    long rssKb = -1;
    if (std::regex_search(status, m, std::regex("VmHWM:\\s*([0-9]+)"))) {
        rssKb = std::stol(m[1]);
    }
    std::cout << "[ figures  ] agent peak RSS " << rssKb << " KiB after " << kFlood
              << " events with a page that never reads" << std::endl;
    // 100,000 held events, two pages' queues (16 MiB each) and the rest
    // (a sanitizer's shadow memory and quarantine several times that).
    EXPECT_LT(rssKb, kRssBoundKb);
    // The stuck page reads again: its next batches say what it lost.
    EXPECT_TRUE(readUntil(stuck, stuckLog, [](const SPageLog& l) {
        return l.lastBatch["dropped_batches"].asInt() > 0 && l.lastBatch["dropped_events"].asInt() > 0;
    }));
    std::cout << "[ figures  ] the stuck page lost " << stuckLog.lastBatch["dropped_batches"].asInt()
              << " batches, " << stuckLog.lastBatch["dropped_events"].asInt() << " events; the other page "
              << otherLog.lastBatch["dropped_batches"].asInt() << " batches" << std::endl;
    ASSERT_TRUE(client.write("close\n"));
    EXPECT_EQ(client.wait(kWaitMs), 0);
    EXPECT_EQ(terminate(a), 0);
}

// A level set from a page reaches the real client: it answers, the agent's
// level line reaches the page and the client sends the kinds switched on.
// quit and help are refused, an unknown command gets its usage as the
// reason, and the agent ends cleanly with the page open.
TEST_F(QtxAgentHttp, ACommandFromAPageSteersTheClient)
{
    SAgent& a = live();
    const std::string& sock = m_sock;
    CQtxTestHttp page;
    SPageLog log;
    ASSERT_TRUE(openPage(a, page, log));
    CTestChildProcess client({E2E_CLIENT_BIN, "steered"}, clientOf(sock));
    ASSERT_TRUE(readUntil(page, log, [](const SPageLog& l) {
        return anyEvent(l, [](const Json::Value& e) { return e["k"].asString() == "warning"; });
    }));
    EXPECT_TRUE(anyEvent(log, [](const Json::Value& e) {
        return e["k"].asString() == "hex" && e["x"].asString() == "01 02 ab" && e["lv"].asInt() == 8;
    }));
    // The scope's name is known once the agent listed the scopes.
    ASSERT_TRUE(page.sendText("{\"type\":\"command\",\"id\":1,\"line\":\"@steered scopes\"}"));
    ASSERT_TRUE(readUntil(page, log, [](const SPageLog& l) {
        return anyLine(l, "scopes-end") && anyLine(l, "scope", "scope", "E2E_Client");
    }));
    ASSERT_TRUE(page.sendText("{\"type\":\"command\",\"id\":2,\"line\":\"@steered level E2E_Client 0x3f\"}"));
    ASSERT_TRUE(readUntil(page, log, [](const SPageLog& l) {
        return anyLine(l, "level", "scope", "E2E_Client") &&
               anyEvent(l, [](const Json::Value& e) { return e["k"].asString() == "exit"; });
    }));
    bool bAnswered = false;
    for (const Json::Value& ans : log.answers) {
        if (ans["id"].asInt() == 2) {
            bAnswered = ans["ok"].asBool();
        }
    }
    EXPECT_TRUE(bAnswered);
    EXPECT_TRUE(anyEvent(log, [](const Json::Value& e) {
        return e["k"].asString() == "entry" && e["lv"].asInt() == 1 && e["s"].asString() == "E2E_Client";
    }));
    EXPECT_EQ(client.wait(kWaitMs), 0);
    ASSERT_TRUE(readUntil(page, log, [](const SPageLog& l) { return anyLine(l, "disconnected"); }));

    struct SRefused {
        const char* line;
        const char* error;
    };
    const SRefused refused[] = {
        {"quit", "quit is not taken from a page"},
        {"@steered help", "help is not taken from a page"},
        {"frobnicate", "no client connected"},
    };
    int id = 10;
    for (const SRefused& r : refused) {
        SCOPED_TRACE(r.line);
        ++id;
        ASSERT_TRUE(page.sendText("{\"type\":\"command\",\"id\":" + std::to_string(id) + ",\"line\":\"" + r.line +
                                  "\"}"));
        ASSERT_TRUE(readUntil(page, log, [&](const SPageLog& l) { return l.answers.back()["id"].asInt() == id; }));
        EXPECT_FALSE(log.answers.back()["ok"].asBool());
        EXPECT_EQ(log.answers.back()["error"].asString(), r.error);
    }
    // Still running after the refused quit.
    EXPECT_EQ(CQtxTestHttp::request(a.port, "GET", withToken(a, "/")).status, 200);
    // quit typed on standard input ends the agent with the page open.
    ASSERT_TRUE(a.process->write("quit\n"));
    EXPECT_EQ(a.process->wait(kWaitMs), 0);
    EXPECT_EQ(page.waitClose(), -1);  // the connection ends
}

// A client with a thousand scopes lists them at once: a page already open
// gets every scope line, however many come between two batches.
TEST_F(QtxAgentHttp, AListOfAThousandScopesReachesThePageWhole)
{
    SAgent& a = live();
    CQtxTestHttp page;
    SPageLog log;
    ASSERT_TRUE(openPage(a, page, log));
    CTestChildProcess client({E2E_PEER_CLIENT_BIN, "many"}, clientOf(m_sock, true));
    ASSERT_FALSE(client.waitFor({"open"}).empty());
    ASSERT_TRUE(readUntil(page, log, [](const SPageLog& l) { return anyLine(l, "connected", "process", "many"); }));
    ASSERT_TRUE(page.sendText("{\"type\":\"command\",\"id\":1,\"line\":\"@many scopes\"}"));
    ASSERT_TRUE(readUntil(page, log, [](const SPageLog& l) { return anyLine(l, "scopes-end"); }));
    int nMany = 0;
    for (const Json::Value& l : log.lines) {
        const std::string scope = l["scope"].asString();
        nMany += l["event"].asString() == "scope" && scope.compare(0, 9, "E2E_Many_") == 0 ? 1 : 0;
    }
    EXPECT_EQ(nMany, 1000);
    ASSERT_TRUE(client.write("close\n"));
    EXPECT_EQ(client.wait(kWaitMs), 0);
    EXPECT_EQ(terminate(a), 0);
}

// A recording is served with mode replay, its events held and sent, no
// command taken; the export returns the selection as a DLT file that
// dlt-convert reads, or as a timeline; a bad selection is 400.
TEST_F(QtxAgentHttp, ARecordingIsServedAndItsSelectionExported)
{
    const std::string& sock = m_sock;
    const std::string rec = m_dir.file("rec");
    {
        std::vector<std::string> args{QTXAGENT_BIN, "--socket", sock, "--json", "--record", rec,
                                      "--cmd", "level E2E_Client 0x3f"};
        hmitest::SChildOptions o;
        o.pipeStdin = true;
        CTestChildProcess agent(args, o);
        ASSERT_FALSE(agent.waitFor({"listening"}).empty());
        CTestChildProcess client({E2E_CLIENT_BIN, "recorded"}, clientOf(sock));
        EXPECT_EQ(client.wait(kWaitMs), 0);
        ASSERT_FALSE(agent.waitFor({"disconnected"}).empty());
        ASSERT_TRUE(agent.write("quit\n"));
        EXPECT_EQ(agent.wait(kWaitMs), 0);
    }
    m_agent = startAgent({"--replay", rec, "--json", "--http", "0"});
    SAgent& a = m_agent;
    CQtxTestHttp page;
    SPageLog log;
    ASSERT_TRUE(openPage(a, page, log));
    EXPECT_EQ(log.hello["mode"].asString(), "replay");
    const unsigned held = log.hello["held"].asUInt();
    EXPECT_GE(held, 6u);
    ASSERT_TRUE(readUntil(page, log, [&](const SPageLog& l) { return l.events.size() >= held; }));
    EXPECT_TRUE(anyEvent(log, [](const Json::Value& e) {
        return e["x"].asString() == "hello from recorded" && e["p"].asString() == "recorded";
    }));
    EXPECT_TRUE(anyEvent(log, [](const Json::Value& e) { return e["k"].asString() == "exit"; }));
    ASSERT_TRUE(page.sendText("{\"type\":\"command\",\"id\":5,\"line\":\"@recorded level E2E_Client 0\"}"));
    ASSERT_TRUE(readUntil(page, log, [](const SPageLog& l) { return !l.answers.empty(); }));
    EXPECT_FALSE(log.answers[0]["ok"].asBool());
    EXPECT_EQ(log.answers[0]["error"].asString(), "a recording cannot be steered");

    const std::string all = "1-" + std::to_string(held);
    const CQtxTestHttp::SAnswer dlt = CQtxTestHttp::request(a.port, "POST", withToken(a, "/export?format=dlt"), "", all);
    ASSERT_EQ(dlt.status, 200);
    EXPECT_EQ(dlt.header("content-disposition"), "attachment; filename=\"qtx-selection.dlt\"");
    const std::string file = m_dir.file("selection.dlt");
    hmitest::writeText(file, dlt.body);
    hmitest::SChildOptions o;
    o.stderrFile = m_dir.file("convert.err");
    std::string converted;
    EXPECT_EQ(CTestChildProcess::run({"/usr/bin/dlt-convert", "-a", file}, o, &converted), 0);
    EXPECT_EQ(hmitest::readText(m_dir.file("convert.err")), "");
    EXPECT_NE(converted.find("hello from recorded"), std::string::npos) << converted;
    EXPECT_NE(converted.find("inside"), std::string::npos) << converted;

    const CQtxTestHttp::SAnswer chrome =
        CQtxTestHttp::request(a.port, "POST", withToken(a, "/export?format=chrome"), "", "1-" + std::to_string(held) + ",3");
    ASSERT_EQ(chrome.status, 200);
    EXPECT_EQ(chrome.header("content-disposition"), "attachment; filename=\"qtx-selection.json\"");
    const Json::Value timeline = parse(chrome.body);
    EXPECT_TRUE(timeline.isObject() || timeline.isArray());
    EXPECT_NE(chrome.body.find("hello from recorded"), std::string::npos);
    // Only what the body names: serial 1 alone holds one event.
    const CQtxTestHttp::SAnswer one = CQtxTestHttp::request(a.port, "POST", withToken(a, "/export?format=chrome"), "", "1");
    ASSERT_EQ(one.status, 200);
    EXPECT_LT(one.body.size(), chrome.body.size());

    for (const char* bad : {"x", "1-", "5-3", "1,,2", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CQtxTestHttp::request(a.port, "POST", withToken(a, "/export?format=dlt"), "", bad).status, 400);
    }
    EXPECT_EQ(terminate(a), 0);
}

// A recording of more than 100,000 events: the console holds the last
// 100,000, says how many of the first it left out, and a page gets the
// newest ones.
TEST_F(QtxAgentHttp, ALongRecordingKeepsItsLastEventsAndSaysWhatWasLeftOut)
{
    const std::string rec = m_dir.file("rec");
    const int kEvents = 100500;
    {
        std::vector<std::string> args{QTXAGENT_BIN, "--socket", m_sock, "--json", "--record", rec};
        hmitest::SChildOptions o;
        o.pipeStdin = true;
        CTestChildProcess agent(args, o);
        ASSERT_FALSE(agent.waitFor({"listening"}).empty());
        CQtxTestPeer peer;
        ASSERT_TRUE(connectFlood(peer, m_sock, "long"));
        ASSERT_TRUE(sendFlood(peer, kEvents, "event"));
        ASSERT_FALSE(agent.waitFor({"\"text\":\"last\""}).empty());
        ASSERT_TRUE(agent.write("quit\n"));
        EXPECT_EQ(agent.wait(kWaitMs), 0);
    }
    m_agent = startAgent({"--replay", rec, "--json", "--http", "0"});
    SAgent& a = m_agent;
    const std::vector<std::string> lines = a.process->lines();
    EXPECT_NE(lines.front().find("\"note\":\"100000 events; the first 500 left out"), std::string::npos)
        << lines.front();
    CQtxTestHttp page;
    SPageLog log;
    ASSERT_TRUE(openPage(a, page, log));
    EXPECT_EQ(log.hello["held"].asInt(), 100000);
    ASSERT_TRUE(readUntil(page, log, sawLast));
    EXPECT_EQ(log.events.size(), 100000u);
    EXPECT_EQ(log.events.front()["ts"].asInt(), kEvents - 100000);  // the peer's timestamp is its count
    EXPECT_EQ(terminate(a), 0);
}
