// qtxagent --record, --replay and --chrome-json: recordings that DLT's own
// dlt-convert reads, replays that print what the live agent printed, files
// that stay whole when the agent is killed or the disk is full, and a
// timeline whose slices nest; the trace console's export of a selection,
// which writes the recorder's bytes and the replay's timeline. Peers are
// this test's own sockets (CQtxTestPeer), the real client process and
// dlt-convert (dlt-tools).
#include "CQtxConsoleExport.h"
#include "CQtxEventLine.h"
#include "CQtxTestPeer.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using hmitest::CTestChildProcess;

const char kDltConvert[] = "/usr/bin/dlt-convert";

#define FOUND(line) EXPECT_FALSE((line).empty())

std::unique_ptr<CTestChildProcess> startAgent(const std::string& sock, const std::vector<std::string>& options)
{
    std::vector<std::string> args{QTXAGENT_BIN, "--socket", sock};
    args.insert(args.end(), options.begin(), options.end());
    hmitest::SChildOptions o;
    o.pipeStdin = true;
    std::unique_ptr<CTestChildProcess> agent(new CTestChildProcess(args, o));
    EXPECT_FALSE(agent->waitFor({"listening"}).empty());
    return agent;
}

// Ends the agent with "quit"; its exit code.
int quit(CTestChildProcess& agent)
{
    agent.write("quit\n");
    return agent.wait();
}

std::vector<uint8_t> event(uint32_t id, uint32_t thread, uint8_t kind, const std::string& text)
{
    std::vector<uint8_t> p;
    CQtxTestPeer::put32(p, id);
    CQtxTestPeer::put32(p, thread);
    CQtxTestPeer::put32(p, 1000);
    p.push_back(kind);
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    return CQtxTestPeer::message(QTX_MSG_TRACE, QTX_KIND_EVENT, p);
}

std::vector<uint8_t> hexEvent(uint32_t id, uint32_t thread, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> p;
    CQtxTestPeer::put32(p, id);
    CQtxTestPeer::put32(p, thread);
    CQtxTestPeer::put32(p, 1000);
    CQtxTestPeer::put16(p, uint16_t(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return CQtxTestPeer::message(QTX_MSG_HEX, QTX_KIND_EVENT, p);
}

// A peer registered as 'name' with these scopes (id -> name), answering the
// agent; it starts sending once the agent knows the scope names.
std::unique_ptr<CQtxTestPeer> connectPeer(const std::string& sock, const std::string& name,
                                          const std::map<uint32_t, std::string>& scopes)
{
    std::unique_ptr<CQtxTestPeer> peer(new CQtxTestPeer());
    for (const auto& s : scopes) {
        peer->entries()[s.first] = {s.second, 0x3f, "", false};
    }
    EXPECT_TRUE(peer->connect(sock));
    EXPECT_TRUE(peer->registerAs(name));
    peer->startServing();
    // Scope list, callback list and a name per scope answered: from now on
    // only this thread writes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CQtxTestPeer::kWaitMs);
    while (peer->answered() < int(2 + scopes.size()) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(peer->answered(), int(2 + scopes.size()));
    return peer;
}

std::vector<std::string> recordingFiles(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (std::string(e->d_name).find(".dlt") != std::string::npos) {
                files.push_back(dir + "/" + e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

long long sizeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// One message as dlt-convert -a shows it.
struct SDltLine {
    std::string app;
    std::string context;
    std::string level;
    std::string args;  // the arguments between the brackets
};

// Reads the file with dlt-convert -a: false when it fails or complains.
bool dltConvert(const std::string& file, const std::string& errFile, std::vector<SDltLine>& rLines)
{
    hmitest::SChildOptions o;
    o.stderrFile = errFile;
    std::string out;
    const int rc = CTestChildProcess::run({kDltConvert, "-a", file}, o, &out);
    const std::string complaints = hmitest::readText(errFile);
    EXPECT_EQ(rc, 0) << file;
    EXPECT_EQ(complaints, "") << file;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // IDX DATE TIME TMSP COUNT ECU APID CTID log LEVEL V N [ARGS]
        std::istringstream words(line);
        std::string w[12];
        for (std::string& word : w) {
            words >> word;
        }
        const size_t open = line.find(" [");
        if (w[8] != "log" || open == std::string::npos || line.back() != ']') {
            ADD_FAILURE() << "not a log message: " << line;
            return false;
        }
        rLines.push_back({w[6], w[7], w[9], line.substr(open + 2, line.size() - open - 3)});
    }
    return rc == 0 && complaints.empty();
}

// The lines of a replay (or another run of the agent), with its exit code.
int replay(const std::vector<std::string>& args, std::vector<std::string>& rLines)
{
    std::vector<std::string> all{QTXAGENT_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    const int rc = CTestChildProcess::run(all, hmitest::SChildOptions(), &out);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        rLines.push_back(line);
    }
    return rc;
}

bool isEventLine(const std::string& line)
{
    for (const char* e : {"{\"event\":\"trace\"", "{\"event\":\"hex\"", "{\"event\":\"time\"", "{\"event\":\"lost\""}) {
        if (line.compare(0, std::strlen(e), e) == 0) {
            return true;
        }
    }
    return false;
}

class QtxAgentRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(kDltConvert, X_OK) != 0) {
            GTEST_SKIP() << "dlt-convert (package dlt-tools) is not installed";
        }
    }
    std::string sock() const { return m_dir.file("agent.sock"); }
    std::string rec() const { return m_dir.file("rec"); }

    hmitest::CTestTempDir m_dir{"qtxrec"};
};

// Every kind of event, from a peer and from the real client process: the
// replay prints exactly the lines the live agent printed, and dlt-convert
// shows the ids and levels of the DLT bridge with the texts as arguments.
TEST_F(QtxAgentRecord, EveryKindOfEventReplaysAsShownLiveAndReadsInDltConvert)
{
    if (std::string(E2E_CLIENT_BIN).empty()) {
        GTEST_SKIP() << "the trace client process is not built";
    }
    auto agent = startAgent(sock(), {"--json", "--record", rec(), "--wait", "60", "--cmd", "level E2E_Client 0x3f"});
    auto peer = connectPeer(sock(), "hmihost", {{0x1001, "Sample_CSampleClock"}, {0x1002, "Sample_CSampleCounter"}});
    struct SCase {
        uint32_t nId;
        uint8_t nKind;  // 0: a hex dump
        std::string text;
        const char* dltLevel;
        const char* dltArgs;
    };
    const SCase cases[] = {
        {0x1001, 1, "", "verbose", "entry"},
        {0x1001, 4, "tick 1", "info", "tick 1"},
        {0x1001, 0, "", "debug", "01'02'ab"},
        {0x1001, 16, "bad", "error", "bad"},
        {0x1002, 32, "careful", "warn", "careful"},
        {0x1002, 4, "", "info", ""},
        {0x1002, 4, "entry", "info", "entry"},            // a trace that reads "entry" stays a trace
        {0x1002, 1, "with text", "verbose", "with text 1"}, // an entry with text: its kind comes along
        {0x1002, 8, "odd kind", "info", "odd kind 8"},
        {0x1002, 4, "esc \x1b[31m\tline\n", "info", ""},
        {0x1001, 2, "", "verbose", "exit"},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(peer->send(c.nKind == 0 ? hexEvent(c.nId, 0x77, {0x01, 0x02, 0xab}) : event(c.nId, 0x77, c.nKind, c.text)));
    }
    FOUND(agent->waitFor({"\"kind\":\"exit\"", "\"process\":\"hmihost\""}));
    // The real client (dlt-convert shows its 3-letter id "E2E" as "E2E-"): trace, hex, error, warning, its time, and entry and
    // exit once the level command reached it.
    CTestChildProcess client({E2E_CLIENT_BIN, "e2e"}, CQtxTestPeer::clientOf(sock()));
    EXPECT_EQ(client.wait(), 0);
    FOUND(agent->waitFor({"\"event\":\"disconnected\"", "\"process\":\"e2e\""}));
    peer.reset();
    FOUND(agent->waitFor({"\"event\":\"disconnected\"", "\"process\":\"hmihost\""}));
    EXPECT_EQ(quit(*agent), 0);
    const std::vector<std::string> live = agent->lines();
    ASSERT_EQ(std::count_if(live.begin(), live.end(), isEventLine), 19);

    std::vector<std::string> replayed;
    EXPECT_EQ(replay({"--replay", rec(), "--json"}, replayed), 0);
    EXPECT_EQ(replayed, live);
    // Text output is the same as the live agent's text output would be.
    std::vector<std::string> text;
    EXPECT_EQ(replay({"--replay", rec()}, text), 0);
    ASSERT_EQ(text.size(), live.size());
    EXPECT_NE(std::find(text.begin(), text.end(),
                        "trace hmihost Sample_CSampleClock id=4097 trace thread=00000077 timestamp=1000  tick 1"),
              text.end());

    const std::vector<std::string> files = recordingFiles(rec());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(".*/qtx-[0-9]{8}T[0-9]{6}Z-[0-9]{6}\\.dlt")));
    std::vector<SDltLine> dlt;
    ASSERT_TRUE(dltConvert(files[0], m_dir.file("convert.err"), dlt));
    // The peer's events in order, under the ids the bridge gives them
    // (qtxagent --dlt-id): application HMFJ, contexts CLLB and COCT.
    std::vector<SDltLine> peerLines;
    for (const SDltLine& l : dlt) {
        if (l.app == "HMFJ") {
            peerLines.push_back(l);
        }
    }
    ASSERT_EQ(peerLines.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < peerLines.size(); ++i) {
        const SCase& c = cases[i];
        EXPECT_EQ(peerLines[i].context, c.nId == 0x1001 ? "CLLB" : "COCT") << i;
        EXPECT_EQ(peerLines[i].level, c.dltLevel) << i;
        if (*c.dltArgs != 0 || c.text.empty()) {
            EXPECT_EQ(peerLines[i].args, c.dltArgs) << i;
        }
    }
    bool bClientTrace = false;
    bool bAgentLine = false;
    for (const SDltLine& l : dlt) {
        bClientTrace = bClientTrace || (l.app == "E2E-" && l.context == "CL9T" && l.args == "hello from e2e");
        bAgentLine = bAgentLine || (l.app == "QTXA" && l.context == "LINE" && l.args == "connected e2e 2");
    }
    EXPECT_TRUE(bClientTrace);
    EXPECT_TRUE(bAgentLine);
}

// Small files: the oldest go, the rest hold the newest events without a gap,
// and each file reads on its own with the names of processes and scopes.
TEST_F(QtxAgentRecord, FilesRotateBySizeAndCountAndEachReadsOnItsOwn)
{
    auto agent = startAgent(sock(), {"--json", "--record", rec(), "--record-size", "4K", "--record-files", "3"});
    auto peer = connectPeer(sock(), "hmihost", {{0x1001, "Sample_CSampleClock"}});
    const int kEvents = 400;
    const std::string pad(80, 'x');
    for (int i = 0; i < kEvents; ++i) {
        ASSERT_TRUE(peer->send(event(0x1001, 0x77, 4, "n" + std::to_string(i) + " " + pad)));
    }
    FOUND(agent->waitFor({"\"text\":\"n" + std::to_string(kEvents - 1) + " "}));
    EXPECT_EQ(quit(*agent), 0);

    const std::vector<std::string> files = recordingFiles(rec());
    ASSERT_EQ(files.size(), 3u);
    std::vector<unsigned long> sequence;
    for (const std::string& f : files) {
        EXPECT_LE(sizeOf(f), 4096) << f;
        sequence.push_back(std::stoul(f.substr(f.size() - 10, 6)));
        std::vector<SDltLine> dlt;
        EXPECT_TRUE(dltConvert(f, m_dir.file("convert.err"), dlt));
    }
    EXPECT_EQ(sequence[1], sequence[0] + 1);
    EXPECT_EQ(sequence[2], sequence[1] + 1);
    EXPECT_GT(sequence[0], 10u);  // older files were removed

    // The folder: a run of events without a gap that ends with the last.
    std::vector<std::string> lines;
    EXPECT_EQ(replay({"--replay", rec()}, lines), 0);
    std::vector<int> numbers;
    for (const std::string& l : lines) {
        const size_t at = l.find("  n");
        if (l.compare(0, 6, "trace ") == 0 && at != std::string::npos) {
            EXPECT_EQ(l.compare(0, 42, "trace hmihost Sample_CSampleClock id=4097 "), 0) << l;
            numbers.push_back(std::stoi(l.substr(at + 3)));
        }
    }
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), kEvents - 1);
    for (size_t i = 1; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    }
    // The oldest file alone still names the process and the scope.
    std::vector<std::string> oldest;
    EXPECT_EQ(replay({"--replay", files[0]}, oldest), 0);
    ASSERT_FALSE(oldest.empty());
    int nTraces = 0;
    for (const std::string& l : oldest) {
        if (l.compare(0, 6, "trace ") == 0) {
            ++nTraces;
            EXPECT_EQ(l.compare(0, 42, "trace hmihost Sample_CSampleClock id=4097 "), 0) << l;
        }
    }
    EXPECT_GT(nTraces, 0);
}

// SIGKILL at random moments while three clients trace without pause: every
// file reads in dlt-convert without a complaint, and each client's events in
// it are exactly the first ones it sent, none torn, none missing between. A
// restarted agent starts a new file and leaves the old ones as they are.
TEST_F(QtxAgentRecord, KilledAtRandomMomentsEveryFileHoldsWhatTheClientsSentUpToTheLastWholeMessage)
{
    const int kKills = 50;
    const int kPeers = 3;
    const unsigned seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::map<std::string, std::vector<std::string>> sent;  // "r3p1" -> texts in order
    std::map<std::string, long long> sizes;               // files of earlier runs
    for (int run = 0; run < kKills; ++run) {
        auto agent = startAgent(sock(), {"--record", rec(), "--record-size", "64K", "--record-files", "10000"});
        // A new file beside the old ones, which keep their size (a torn end
        // cut off at most).
        const std::vector<std::string> files = recordingFiles(rec());
        for (const auto& old : sizes) {
            EXPECT_LE(sizeOf(old.first), old.second) << old.first;
        }
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(sizes.count(files.back()), 0u) << "run " << run << " writes to an old file";

        std::atomic<bool> bStop{false};
        std::vector<std::unique_ptr<CQtxTestPeer>> peers;
        std::vector<std::vector<std::string>> peerSent(kPeers);
        for (int p = 0; p < kPeers; ++p) {
            peers.push_back(connectPeer(sock(), "r" + std::to_string(run) + "p" + std::to_string(p),
                                        {{uint32_t(0x100 + p), "Load_Peer" + std::to_string(p)}}));
        }
        std::vector<std::thread> senders;
        for (int p = 0; p < kPeers; ++p) {
            senders.emplace_back([&, p] {
                for (int i = 0; i < 200000 && !bStop; ++i) {
                    const std::string text = "r" + std::to_string(run) + " p" + std::to_string(p) + " n" +
                                             std::to_string(i) + " " + std::string(size_t(i % 97), '.');
                    if (!peers[size_t(p)]->send(event(uint32_t(0x100 + p), 0x77, 4, text), 5000)) {
                        return;
                    }
                    peerSent[size_t(p)].push_back(text);
                }
            });
        }
        const std::string marker = "r" + std::to_string(run) + " p0 n20 ";
        EXPECT_GE(agent->waitContains(marker), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
        kill(agent->pid(), SIGKILL);
        EXPECT_EQ(agent->wait(), 128 + SIGKILL);
        bStop = true;
        for (std::thread& t : senders) {
            t.join();
        }
        for (int p = 0; p < kPeers; ++p) {
            sent["r" + std::to_string(run) + "p" + std::to_string(p)] = peerSent[size_t(p)];
        }
        for (const std::string& f : recordingFiles(rec())) {
            sizes[f] = sizeOf(f);
        }
    }
    // One more start cuts off what the last kill tore.
    auto agent = startAgent(sock(), {"--record", rec(), "--record-files", "10000"});
    EXPECT_EQ(quit(*agent), 0);

    std::map<std::string, std::vector<std::string>> recorded;
    for (const std::string& f : recordingFiles(rec())) {
        std::vector<SDltLine> dlt;
        EXPECT_TRUE(dltConvert(f, m_dir.file("convert.err"), dlt));
        for (const SDltLine& l : dlt) {
            if (l.app != "QTXA" && l.context != "QTXA") {
                std::istringstream in(l.args);
                std::string run;
                std::string peer;
                in >> run >> peer;
                recorded[run + peer].push_back(l.args);
            }
        }
    }
    for (int run = 0; run < kKills; ++run) {
        size_t nRun = 0;
        for (int p = 0; p < kPeers; ++p) {
            const std::string key = "r" + std::to_string(run) + "p" + std::to_string(p);
            const std::vector<std::string>& got = recorded[key];
            const std::vector<std::string>& out = sent[key];
            ASSERT_LE(got.size(), out.size()) << key;
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i], out[i]) << key << " message " << i;
            }
            nRun += got.size();
        }
        EXPECT_GT(nRun, 20u) << "run " << run;
    }
}

// A full disk (here: the file size limit the agent runs under) stops the
// recording with one line; what was written stays whole and the live output
// goes on.
TEST_F(QtxAgentRecord, AFullDiskStopsTheRecordingWithOneLineAndTheLiveOutputGoesOn)
{
    const std::string cmd = std::string("ulimit -f 64 && exec ") + QTXAGENT_BIN + " --json --socket " + sock() +
                            " --record " + rec();
    hmitest::SChildOptions o;
    o.pipeStdin = true;
    CTestChildProcess agent({"/bin/sh", "-c", cmd}, o);
    FOUND(agent.waitFor({"listening"}));
    auto peer = connectPeer(sock(), "hmihost", {{0x1001, "Sample_CSampleClock"}});
    std::vector<std::string> texts;
    const std::string pad(150, 'y');
    for (int i = 0; i < 2000; ++i) {
        texts.push_back("n" + std::to_string(i) + " " + pad);
        ASSERT_TRUE(peer->send(event(0x1001, 0x77, 4, texts.back())));
    }
    FOUND(agent.waitFor({"\"text\":\"n1999 "}));
    ASSERT_TRUE(peer->send(event(0x1001, 0x77, 4, "after the stop")));
    FOUND(agent.waitFor({"\"text\":\"after the stop\""}));
    EXPECT_EQ(quit(agent), 0);
    int nStops = 0;
    for (const std::string& l : agent.lines()) {
        if (l.find("\"event\":\"record\"") != std::string::npos) {
            ++nStops;
            EXPECT_NE(l.find("recording stopped: "), std::string::npos) << l;
        }
    }
    EXPECT_EQ(nStops, 1);
    const std::vector<std::string> files = recordingFiles(rec());
    ASSERT_EQ(files.size(), 1u);
    std::vector<SDltLine> dlt;
    EXPECT_TRUE(dltConvert(files[0], m_dir.file("convert.err"), dlt));
    size_t n = 0;
    for (const SDltLine& l : dlt) {
        if (l.app == "HMFJ") {
            ASSERT_LT(n, texts.size());
            EXPECT_EQ(l.args, texts[n]);
            ++n;
        }
    }
    EXPECT_GT(n, 10u);
    EXPECT_LT(n, texts.size());
}

// The filters: live they select what is shown (the recording keeps all);
// a replay with the same filters shows the same events.
TEST_F(QtxAgentRecord, FiltersSelectTheSameEventsLiveAndInAReplay)
{
    const std::vector<std::string> filter{"--client", "hmihost", "--level", "0x30"};
    std::vector<std::string> options{"--json", "--record", rec()};
    options.insert(options.end(), filter.begin(), filter.end());
    auto agent = startAgent(sock(), options);
    const long long before = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count() - 1;
    for (const char* name : {"hmihost", "other"}) {
        auto peer = connectPeer(sock(), name, {{0x1001, "Sample_CSampleClock"}, {0x2002, "Radio_CTuner"}});
        for (uint32_t id : {0x1001u, 0x2002u}) {
            ASSERT_TRUE(peer->send(event(id, 0x77, 4, "t")));
            ASSERT_TRUE(peer->send(event(id, 0x77, 16, "e")));
            ASSERT_TRUE(peer->send(event(id, 0x77, 32, "w")));
            ASSERT_TRUE(peer->send(hexEvent(id, 0x77, {0x42})));
        }
        ASSERT_TRUE(peer->send(event(0x1001, 0x77, 4, "last")));
        peer.reset();
        FOUND(agent->waitFor({"\"event\":\"disconnected\"", std::string("\"process\":\"") + name + "\""}));
    }
    EXPECT_EQ(quit(*agent), 0);
    std::vector<std::string> liveEvents;
    for (const std::string& l : agent->lines()) {
        if (isEventLine(l)) {
            liveEvents.push_back(l);
        }
    }
    ASSERT_EQ(liveEvents.size(), 4u);
    const long long after = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count() + 1;

    struct SCase {
        std::vector<std::string> filter;
        size_t nEvents;
    };
    const SCase cases[] = {
        {{}, 18},
        {filter, 4},
        {{"--client", "other"}, 9},
        {{"--client", "#2"}, 9},
        {{"--scope", "Radio_*"}, 8},
        {{"--scope", "8194"}, 8},
        {{"--level", "0x08"}, 4},
        {{"--scope", "Sample_CSampleClock", "--level", "0x04", "--client", "hmihost"}, 2},
        {{"--from", "@" + std::to_string(before), "--to", "@" + std::to_string(after)}, 18},
        {{"--to", "@" + std::to_string(before)}, 0},
        {{"--from", "@" + std::to_string(after)}, 0},
    };
    for (const SCase& c : cases) {
        std::vector<std::string> args{"--replay", rec(), "--json"};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        std::vector<std::string> lines;
        EXPECT_EQ(replay(args, lines), 0);
        std::vector<std::string> events;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(events), isEventLine);
        EXPECT_EQ(events.size(), c.nEvents) << ::testing::PrintToString(c.filter);
        if (c.filter == filter) {
            EXPECT_EQ(events, liveEvents);
        }
    }
    std::vector<std::string> lines;
    EXPECT_EQ(replay({"--replay", rec(), "--level", "0x100"}, lines), 2);
    EXPECT_EQ(replay({"--replay", rec(), "--from", "yesterday"}, lines), 2);
    EXPECT_EQ(replay({"--replay", m_dir.file("missing")}, lines), 1);
}

// The timeline: calls nest as slices per thread; a call the recording
// caught in the middle is closed at the recording's edge, not dropped.
TEST_F(QtxAgentRecord, TheTimelineNestsCallsPerThreadAndClosesThemAtTheEdges)
{
    auto agent = startAgent(sock(), {"--json", "--record", rec()});
    auto peer = connectPeer(sock(), "hmihost",
                            {{1, "Outer"}, {2, "Inner"}, {3, "Open"}, {4, "A"}, {5, "B"}});
    const std::vector<std::vector<uint8_t>> events = {
        event(2, 0x10, 1, ""), event(2, 0x10, 4, "in inner"), event(2, 0x10, 2, ""),
        event(1, 0x10, 2, ""),                            // its entry came before the recording
        event(4, 0x20, 1, ""), event(5, 0x20, 1, ""), event(5, 0x20, 32, "careful"), event(5, 0x20, 2, ""),
        event(4, 0x20, 2, ""),
        event(3, 0x10, 1, ""), hexEvent(3, 0x10, {1, 2, 3}),  // its exit comes after the recording
    };
    for (const auto& e : events) {
        ASSERT_TRUE(peer->send(e));
    }
    FOUND(agent->waitFor({"\"kind\":\"hex\""}));
    EXPECT_EQ(quit(*agent), 0);
    std::vector<std::string> lines;
    const std::string out = m_dir.file("timeline.json");
    EXPECT_EQ(replay({"--replay", rec(), "--chrome-json", out}, lines), 0);
    std::string summary;
    ASSERT_EQ(CTestChildProcess::run({PYTHON_EXE, CHECK_TIMELINE_PY, out}, hmitest::SChildOptions(), &summary), 0)
        << hmitest::readText(out);
    EXPECT_NE(summary.find("\"slices\": 5,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"instants\": 3,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"processes\": [\"hmihost\"]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"threads\": 2,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"startsAtZero\": [\"Outer\"]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"endsAtLast\": [\"Open\"]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"depth\": 2"), std::string::npos) << summary;
}

// The serials of an export body: numbers and ranges in any order, joined
// and ascending; anything else, too many items or too large numbers refused.
TEST(QtxConsoleExport, ParsesTheSerialsOfAnExportBodyAndRefusesAnythingElse)
{
    typedef std::vector<std::pair<long long, long long>> Ranges;
    const long long kTop = (1LL << 53) - 1;
    std::string many;
    for (size_t i = 0; i < CQtxConsoleExport::kMaxItems; ++i) {
        many += (i == 0 ? "" : ",") + std::to_string(i * 2);
    }
    struct SGood {
        std::string body;
        Ranges ranges;
    };
    const SGood good[] = {
        {"", {}},
        {" \t\r\n", {}},
        {"1-500,777,900-1000", {{1, 500}, {777, 777}, {900, 1000}}},
        {" 900-1000 ,\t1-500\n, 777 ", {{1, 500}, {777, 777}, {900, 1000}}},
        {"0", {{0, 0}}},
        {"7-7", {{7, 7}}},
        {"1-10,5-20,21,30,30", {{1, 21}, {30, 30}}},
        {"007", {{7, 7}}},
        {std::to_string(kTop), {{kTop, kTop}}},
        {"0-" + std::to_string(kTop), {{0, kTop}}},
    };
    for (const SGood& c : good) {
        Ranges ranges{{99, 99}};
        std::string error;
        EXPECT_TRUE(CQtxConsoleExport::parseSerials(c.body, ranges, error)) << c.body << ": " << error;
        EXPECT_EQ(ranges, c.ranges) << c.body;
    }
    Ranges ranges;
    std::string error;
    ASSERT_TRUE(CQtxConsoleExport::parseSerials(many, ranges, error)) << error;
    EXPECT_EQ(ranges.size(), CQtxConsoleExport::kMaxItems);
    EXPECT_EQ(ranges.back(), std::make_pair(2 * (long long)CQtxConsoleExport::kMaxItems - 2,
                                            2 * (long long)CQtxConsoleExport::kMaxItems - 2));

    const std::string bad[] = {
        ",", "1,", ",1", "1,,2", "-", "-1", "1-", "1--2", "1-2-3", "+1", "1 2", "1 - 2", "0x10", "1.5", "a",
        "5-3", std::to_string(kTop + 1), "1-" + std::to_string(kTop + 1), "99999999999999999999999999",
        "1;2", std::string("1\0", 2), many + ",1",
    };
    for (const std::string& body : bad) {
        Ranges got{{1, 1}};
        std::string why;
        EXPECT_FALSE(CQtxConsoleExport::parseSerials(body, got, why)) << body.substr(0, 40);
        EXPECT_TRUE(got.empty()) << body.substr(0, 40);
        EXPECT_FALSE(why.empty()) << body.substr(0, 40);
        EXPECT_LT(why.size(), 200u) << why;
    }
}

// The messages of a recording file's bytes: the file's first message (its
// number) is left out and the message counter cleared, and with bNoTime the
// time of the messages that name applications and contexts (the recorder
// writes them when it meets a client or scope, stamped with the present).
std::vector<std::string> messagesOf(const std::string& bytes, bool bNoTime)
{
    const size_t kStorage = 16;
    const size_t kIds = kStorage + 4 + 12 + 2;  // the ids after the standard header
    std::vector<std::string> out;
    size_t at = 0;
    while (at + kStorage + 4 <= bytes.size() && bytes.compare(at, 4, std::string("DLT\x01", 4)) == 0) {
        const size_t length = kStorage + ((size_t(uint8_t(bytes[at + kStorage + 2])) << 8) | uint8_t(bytes[at + kStorage + 3]));
        if (at + length > bytes.size()) {
            break;
        }
        std::string m = bytes.substr(at, length);
        at += length;
        m[kStorage + 1] = 0;
        const std::string head = m.substr(0, std::min(m.size(), kIds + 8));
        if (head.find("QTXAFILE") != std::string::npos) {
            continue;
        }
        if (bNoTime && (head.find("QTXAAPPS") != std::string::npos || head.find("QTXACTXS") != std::string::npos)) {
            std::fill(m.begin() + 4, m.begin() + 12, '\0');
        }
        out.push_back(m);
    }
    EXPECT_EQ(at, bytes.size()) << "not whole DLT messages";
    return out;
}

std::vector<CQtxReplay::SItem> replayItems(const std::string& path)
{
    std::vector<CQtxReplay::SItem> items;
    std::string error;
    EXPECT_TRUE(CQtxReplay({path}, CQtxEventFilter())
                    .forEach([&items](const CQtxReplay::SItem& item) { items.push_back(item); }, error))
        << error;
    return items;
}

std::vector<const CQtxReplay::SItem*> pointersTo(const std::vector<CQtxReplay::SItem>& items, size_t nStep = 1)
{
    std::vector<const CQtxReplay::SItem*> out;
    for (size_t i = 0; i < items.size(); i += nStep) {
        out.push_back(&items[i]);
    }
    return out;
}

// A selection made by hand, every kind of event and line of two clients,
// under ids a mapping file fixes: dlt-convert reads the export without a
// complaint, texts in order, and a replay of it prints the items' lines.
TEST_F(QtxAgentRecord, AnExportedSelectionReadsInDltConvertAndReplaysAsItsItems)
{
    hmitest::writeText(m_dir.file("ids.map"), "@hmihost HMIH\nSample_CSampleClock CLK\n");
    CQtxDltIdMap ids;
    std::string error;
    ASSERT_TRUE(ids.load(m_dir.file("ids.map"), error)) << error;

    struct SCase {
        int nClient;           // 0: a line of the agent
        uint32_t nId;          // a scope, or 0 for a time (nKind 1) or lost (nKind 2) event
        uint8_t nKind;         // 0: a hex dump
        std::string text;
        const char* app;       // as dlt-convert shows them
        const char* context;
        const char* level;
        const char* args;      // null: not compared (control characters)
    };
    const SCase cases[] = {
        {0, 0, 0, "connected", "QTXA", "LINE", "info", "connected hmihost 1"},
        {1, 0x1001, 1, "", "HMIH", "CLK-", "verbose", "entry"},
        {1, 0x1001, 4, "tick 1", "HMIH", "CLK-", "info", "tick 1"},
        {1, 0x1001, 0, "", "HMIH", "CLK-", "debug", "01'02'ab"},
        {1, 0x1001, 16, "bad", "HMIH", "CLK-", "error", "bad"},
        {1, 0x1002, 32, "careful", "HMIH", "COCT", "warn", "careful"},
        {1, 0x1002, 4, "entry", "HMIH", "COCT", "info", "entry"},
        {1, 0x1002, 1, "with text", "HMIH", "COCT", "verbose", "with text 1"},
        {1, 0x1002, 8, "odd kind", "HMIH", "COCT", "info", "odd kind 8"},
        {1, 0x1002, 4, "esc \x1b[31m\tline\n", "HMIH", "COCT", "info", nullptr},
        {2, 0, 1, "", "E2E-", "QTXA", "info", nullptr},
        {2, 0x0007, 4, "hello from e2e", "E2E-", "CL9T", "info", "hello from e2e"},
        {2, 0, 2, "", "E2E-", "QTXA", "warn", "lost e2e events were lost (client queue full)"},
        {0, 0, 0, "level", "QTXA", "LINE", "info", "level hmihost Sample_CSampleClock 0x3f"},
        {1, 0x1001, 2, "", "HMIH", "CLK-", "verbose", "exit"},
        {0, 0, 0, "disconnected", "QTXA", "LINE", "info", "disconnected hmihost 1 client disconnected"},
    };
    const std::map<uint32_t, std::string> scopes{
        {0x1001, "Sample_CSampleClock"}, {0x1002, "Sample_CSampleCounter"}, {0x0007, "E2E_Client"}};
    const long long start = 1767225600LL * 1000000 + 250;  // 2026-01-01
    std::vector<CQtxReplay::SItem> items;
    for (const SCase& c : cases) {
        CQtxReplay::SItem item;
        item.nTime = start + (long long)items.size() * 1500;
        if (c.nClient == 0) {
            CQtxOutputLine line(c.text.c_str());
            if (c.text == "level") {
                line.add("process", "hmihost").add("scope", "Sample_CSampleClock").hex("level", 0x3f);
            } else {
                line.add("process", "hmihost").num("client", 1);
            }
            if (c.text == "disconnected") {
                line.add("text", "client disconnected");
            }
            item.line = line;
            items.push_back(item);
            continue;
        }
        item.bEvent = true;
        item.nClient = c.nClient;
        item.process = c.nClient == 1 ? "hmihost" : "e2e";
        CQtxMessage::SEvent& e = item.event;
        if (c.nId == 0) {
            e.eWhat = c.nKind == 1 ? CQtxMessage::SEvent::eTime : CQtxMessage::SEvent::eLost;
            e.nClock = 123456;
            e.nTimeOfDay = 3723004;
            e.nDate = (2026u << 16) | (1u << 8) | 1u;
        } else {
            item.scope = scopes.at(c.nId);
            e.eWhat = c.nKind == 0 ? CQtxMessage::SEvent::eHex : CQtxMessage::SEvent::eTrace;
            e.nId = c.nId;
            e.nThread = 0x77 + uint32_t(c.nClient);
            e.nTimestamp = uint32_t(1000 + items.size());
            e.nKind = c.nKind;
            e.text = c.text;
            e.data = c.nKind == 0 ? std::vector<unsigned char>{0x01, 0x02, 0xab} : std::vector<unsigned char>();
        }
        // The time event without its line: the export makes it from the event.
        if (c.nKind != 1 || c.nId != 0) {
            item.line = CQtxEventLine::make(item.process, item.scope, e);
        }
        items.push_back(item);
    }

    // The agent's recording takes the printed lines; an export beside it
    // leaves that as it is.
    std::vector<std::string> sunk;
    CQtxOutputLine::setSink([&sunk](const CQtxOutputLine& line) { sunk.push_back(line.get("event")); });
    std::string bytes;
    ASSERT_TRUE(CQtxConsoleExport::toDlt(pointersTo(items), ids, bytes, error)) << error;
    CQtxOutputLine("probe").print(true);
    CQtxOutputLine::setSink(nullptr);
    EXPECT_EQ(sunk, std::vector<std::string>{"probe"});

    const std::string file = m_dir.file("selection.dlt");
    ASSERT_TRUE(hmitest::writeText(file, bytes));
    std::vector<SDltLine> dlt;
    ASSERT_TRUE(dltConvert(file, m_dir.file("convert.err"), dlt));
    ASSERT_FALSE(dlt.empty());
    EXPECT_EQ(dlt[0].app + dlt[0].context, "QTXAFILE");
    std::vector<SDltLine> shown;
    std::copy_if(dlt.begin(), dlt.end(), std::back_inserter(shown), [](const SDltLine& l) {
        return l.app != "QTXA" || l.context == "LINE";
    });
    ASSERT_EQ(shown.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < shown.size(); ++i) {
        const SCase& c = cases[i];
        EXPECT_EQ(shown[i].app, c.app) << i;
        EXPECT_EQ(shown[i].context, c.context) << i;
        EXPECT_EQ(shown[i].level, c.level) << i;
        if (c.args != nullptr) {
            EXPECT_EQ(shown[i].args, c.args) << i;
        }
    }
    // A replay of the export prints exactly the items' lines, text and JSON.
    for (bool bJson : {true, false}) {
        std::vector<std::string> lines;
        EXPECT_EQ(replay(bJson ? std::vector<std::string>{"--replay", file, "--json"}
                               : std::vector<std::string>{"--replay", file},
                         lines),
                  0);
        std::vector<std::string> expected;
        for (const CQtxReplay::SItem& item : items) {
            const CQtxOutputLine line = item.line.getFields().empty()
                                            ? CQtxEventLine::make(item.process, item.scope, item.event)
                                            : item.line;
            expected.push_back(line.format(bJson));
        }
        EXPECT_EQ(lines, expected);
    }

    // The empty selection is a recording file that holds nothing; a missing
    // item is refused.
    ASSERT_TRUE(CQtxConsoleExport::toDlt({}, ids, bytes, error)) << error;
    ASSERT_TRUE(hmitest::writeText(file, bytes));
    dlt.clear();
    EXPECT_TRUE(dltConvert(file, m_dir.file("convert.err"), dlt));
    EXPECT_EQ(dlt.size(), 1u);
    std::vector<std::string> lines;
    EXPECT_EQ(replay({"--replay", file}, lines), 0);
    EXPECT_TRUE(lines.empty());
    std::vector<const CQtxReplay::SItem*> missing = pointersTo(items);
    missing.push_back(nullptr);
    for (bool bDlt : {true, false}) {
        error.clear();
        EXPECT_FALSE(bDlt ? CQtxConsoleExport::toDlt(missing, ids, bytes, error)
                          : CQtxConsoleExport::toChrome(missing, bytes, error));
        EXPECT_FALSE(error.empty());
    }
}

// A real recording (a client that leaves and comes back under a new number,
// the real client process with its time event) read back and exported whole:
// the export is the recording, message for message, and its timeline is the
// replay's --chrome-json file. A part of it replays as that part.
TEST_F(QtxAgentRecord, TheExportOfAReplayedRecordingIsThatRecordingAndItsTimeline)
{
    const bool bClient = !std::string(E2E_CLIENT_BIN).empty();
    auto agent = startAgent(sock(), {"--json", "--record", rec(), "--wait", "60", "--cmd", "level E2E_Client 0x3f"});
    const std::map<uint32_t, std::string> scopes{{0x1001, "Sample_CSampleClock"}, {0x1002, "Sample_CSampleCounter"}};
    for (int run = 0; run < 2; ++run) {
        auto peer = connectPeer(sock(), "hmihost", scopes);
        const std::vector<std::vector<uint8_t>> events = {
            event(0x1001, 0x77, 1, ""),          event(0x1002, 0x77, 1, "with text"), event(0x1002, 0x77, 4, "tick"),
            hexEvent(0x1002, 0x77, {0, 1, 255}), event(0x1002, 0x78, 16, "bad"),      event(0x1002, 0x78, 32, "careful"),
            event(0x1002, 0x77, 8, "odd kind"),  event(0x1002, 0x77, 2, ""),          event(0x1001, 0x77, 2, ""),
            event(0x1001, 0x78, 2, ""),          event(0x1002, 0x78, 1, "open"),
        };
        for (const auto& e : events) {
            ASSERT_TRUE(peer->send(e));
        }
        FOUND(agent->waitFor({"\"text\":\"open\""}));
        peer.reset();
        FOUND(agent->waitFor({"\"event\":\"disconnected\"", "\"client\":" + std::to_string(run * 2 + 1)}));
        if (bClient && run == 0) {
            // Its entry and exit once the level command reached it.
            CTestChildProcess client({E2E_CLIENT_BIN, "e2e"}, CQtxTestPeer::clientOf(sock()));
            EXPECT_EQ(client.wait(), 0);
            FOUND(agent->waitFor({"\"event\":\"disconnected\"", "\"process\":\"e2e\""}));
        }
    }
    EXPECT_EQ(quit(*agent), 0);
    const std::vector<std::string> files = recordingFiles(rec());
    ASSERT_EQ(files.size(), 1u);
    const std::vector<CQtxReplay::SItem> items = replayItems(files[0]);
    ASSERT_GT(items.size(), 30u);

    std::string bytes;
    std::string error;
    ASSERT_TRUE(CQtxConsoleExport::toDlt(pointersTo(items), CQtxDltIdMap(), bytes, error)) << error;
    const std::vector<std::string> recorded = messagesOf(hmitest::readText(files[0]), true);
    const std::vector<std::string> exported = messagesOf(bytes, true);
    ASSERT_EQ(exported.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        ASSERT_EQ(exported[i], recorded[i]) << "message " << i;
    }
    // Only the file's first message and the counter tell them apart.
    EXPECT_EQ(messagesOf(bytes, false).size(), exported.size());

    std::vector<std::string> lines;
    const std::string timeline = m_dir.file("timeline.json");
    ASSERT_EQ(replay({"--replay", rec(), "--chrome-json", timeline}, lines), 0);
    std::string json;
    ASSERT_TRUE(CQtxConsoleExport::toChrome(pointersTo(items), json, error)) << error;
    EXPECT_EQ(json, hmitest::readText(timeline));
    const std::string exportedTimeline = m_dir.file("selection.json");
    ASSERT_TRUE(hmitest::writeText(exportedTimeline, json));
    std::string summary;
    EXPECT_EQ(CTestChildProcess::run({PYTHON_EXE, CHECK_TIMELINE_PY, exportedTimeline}, hmitest::SChildOptions(),
                                     &summary),
              0)
        << json;
    // One process per client: hmihost came twice.
    EXPECT_NE(summary.find(bClient ? "\"processes\": [\"e2e\", \"hmihost\", \"hmihost\"]"
                                   : "\"processes\": [\"hmihost\", \"hmihost\"]"),
              std::string::npos)
        << summary;

    // Every second and every third item: the replay of the export prints
    // those items' lines, the timeline of that part still nests.
    for (size_t nStep : {size_t(2), size_t(3)}) {
        const std::vector<const CQtxReplay::SItem*> part = pointersTo(items, nStep);
        ASSERT_TRUE(CQtxConsoleExport::toDlt(part, CQtxDltIdMap(), bytes, error)) << error;
        const std::string file = m_dir.file("part.dlt");
        ASSERT_TRUE(hmitest::writeText(file, bytes));
        std::vector<SDltLine> dlt;
        EXPECT_TRUE(dltConvert(file, m_dir.file("convert.err"), dlt));
        std::vector<std::string> replayed;
        EXPECT_EQ(replay({"--replay", file, "--json"}, replayed), 0);
        std::vector<std::string> expected;
        for (const CQtxReplay::SItem* item : part) {
            expected.push_back(item->line.format(true));
        }
        EXPECT_EQ(replayed, expected) << "every " << nStep << "th item";
        ASSERT_TRUE(CQtxConsoleExport::toChrome(part, json, error)) << error;
        ASSERT_TRUE(hmitest::writeText(exportedTimeline, json));
        EXPECT_EQ(CTestChildProcess::run({PYTHON_EXE, CHECK_TIMELINE_PY, exportedTimeline}), 0) << json;
    }
}

} // namespace
