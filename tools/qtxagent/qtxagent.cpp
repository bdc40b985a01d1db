// qtxagent: stands in for the trace agent on a Linux development machine and
// is the trace tool on top of it. Listens on a Unix socket, serves any number
// of trace clients, prints their events decoded and sends them commands.
//
// This file is the command line; CQtxAgent serves the clients, CQtxClient
// tracks each client's requests, CQtxMessage reads and composes the protocol
// messages and CQtxOutputLine prints.
#include "HmiToolVersion.h"
#include "CQtxAgent.h"
#include "CQtxDltIdMap.h"
#include "CQtxDltIds.h"
#include "CQtxSend.h"
#ifdef QTXAGENT_WITH_DLT
#include "CQtxConsole.h"
#include "CQtxDltApp.h"
#include "CQtxHttpServer.h"
#include "CQtxRecorder.h"
#include "CQtxReplay.h"
#endif
#include "QTX_protocol.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;
int g_wakePipe[2] = {-1, -1};

void onSignal(int)
{
    g_stop = 1;
    const char c = 1;
    ssize_t ignored = write(g_wakePipe[1], &c, 1);
    (void)ignored;
}

#ifdef QTXAGENT_WITH_DLT
int runDltApp(const char* appId, const char* description)
{
    signal(SIGINT, SIG_IGN);  // ends with its input, after the agent
    return CQtxDltApp::run(appId, description);
}
bool dltAvailable()
{
    return true;
}
int replay(const std::vector<std::string>& paths, const CQtxEventFilter& filter, bool bJson, const std::string& chrome)
{
    return CQtxReplay::run(paths, filter, bJson, chrome);
}
// Starts recording into options.dir: every event and line of the agent.
bool startRecording(const CQtxRecorder::SOptions& options, bool bJson,
                    std::unique_ptr<CQtxRecorder>& rRecorder)
{
    rRecorder = std::make_unique<CQtxRecorder>(options, bJson);
    std::string error;
    if (!rRecorder->start(error)) {
        std::fprintf(stderr, "qtxagent: --record: %s\n", error.c_str());
        return false;
    }
    return true;
}
// The recorder and the console both see every event and every line.
void wireTaps(CQtxAgent& agent, CQtxRecorder* pRecorder, CQtxConsole* pConsole, const CQtxEventFilter& filter)
{
    if (pRecorder == nullptr && pConsole == nullptr) {
        return;
    }
    agent.tapEvents(
        [pRecorder, pConsole, filter](const CQtxClient& c, const CQtxMessage::SEvent& e) {
            if (pRecorder != nullptr) {
                pRecorder->record(c, e);
            }
            if (pConsole != nullptr) {
                // The console shows what the agent shows: the filter's events.
                const bool bScoped = e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex;
                const std::string scope = bScoped ? c.getNameOf(e.nId) : std::string();
                const long long now = CQtxEventFilter::nowMicros();
                if (filter.passes(c.getName(), c.getNumber(), scope, e, now)) {
                    pConsole->addEvent(now, c.getNumber(), c.getName(), scope, e, c.getDroppedEvents());
                } else if (c.getDroppedEvents() > 0) {
                    pConsole->setDropped(c.getNumber(), c.getName(), c.getDroppedEvents());
                }
            }
        },
        [pRecorder](const CQtxClient& c) {
            if (pRecorder != nullptr) {
                pRecorder->clientGone(c);
            }
        });
    if (pConsole != nullptr) {
        CQtxOutputLine::setSink([pRecorder, pConsole](const CQtxOutputLine& line) {
            if (pRecorder != nullptr) {
                pRecorder->recordLine(line);
            }
            pConsole->addLine(line);
        });
    }
}
// Starts the console's server; false (said on standard error) when it cannot listen.
bool startServer(CQtxConsole& console, const CQtxHttpServer::SOptions& options, bool bJson,
                 std::unique_ptr<CQtxHttpServer>& rServer, const std::string& more = std::string())
{
    rServer = std::make_unique<CQtxHttpServer>(console, options);
    std::string error;
    if (!console.open() || !rServer->start(error)) {
        std::fprintf(stderr, "qtxagent: --http: %s\n", error.empty() ? "cannot make a pipe" : error.c_str());
        return false;
    }
    CQtxOutputLine line("http");
    line.add("text", rServer->getUrl());
    if (!more.empty()) {
        line.add("note", more);
    }
    // Only to standard output: the token is not kept in a recording.
    line.write(bJson);
    return true;
}
// --replay ... --http: the recording in the console until SIGINT or SIGTERM.
int serveReplay(const std::vector<std::string>& paths, const CQtxEventFilter& filter, bool bJson,
                const CQtxHttpServer::SOptions& options, int wakeFd, const volatile sig_atomic_t* pStop)
{
    CQtxConsole console(true);
    CQtxReplay replay(paths, filter);
    std::string error;
    if (!replay.forEach([&console](const CQtxReplay::SItem& item) { console.addItem(item); }, error)) {
        std::fprintf(stderr, "qtxagent: %s\n", error.c_str());
        return 1;
    }
    const long long nLeftOut = console.getLeftOut();
    std::string note = std::to_string(console.getEventCount() - nLeftOut) + " events";
    if (nLeftOut > 0) {
        note += "; the first " + std::to_string(nLeftOut) + " left out (the console holds the last " +
                std::to_string(CQtxConsole::kMaxEvents) + ")";
        std::fprintf(stderr, "qtxagent: %s\n", note.c_str());
    }
    std::unique_ptr<CQtxHttpServer> server;
    if (!startServer(console, options, bJson, server, note)) {
        return 1;
    }
    while (!*pStop) {
        pollfd fd{wakeFd, POLLIN, 0};
        poll(&fd, 1, -1);
    }
    server->stop();
    return 0;
}
#else
// Without libdlt there is no DLT file to write or read.
struct SRecordOptions {
    std::string dir;
    unsigned long long nFileBytes = 0;
    unsigned int nFiles = 0;
};
int replay(const std::vector<std::string>&, const CQtxEventFilter&, bool, const std::string&)
{
    std::fprintf(stderr, "qtxagent: built without DLT support (libdlt-dev): --replay is not available\n");
    return 2;
}
int runDltApp(const char*, const char*)
{
    return 2;
}
bool dltAvailable()
{
    return false;
}
#endif

// A whole number in 'lowest'..'highest' from the option's argument, or false
// (reported).
bool parseNumber(const char* option, const char* text, unsigned long lowest, unsigned long highest,
                 unsigned long& rValue)
{
    char* end = nullptr;
    rValue = std::strtoul(text, &end, 10);
    if (*text == 0 || *end != 0 || text[0] == '-' || rValue < lowest || rValue > highest) {
        std::fprintf(stderr, "qtxagent: bad %s %s (%lu..%lu)\n", option, text, lowest, highest);
        return false;
    }
    return true;
}

// A size with an optional K, M or G suffix (powers of 1024).
bool parseSize(const char* option, const char* text, unsigned long long lowest, unsigned long long& rValue)
{
    char* end = nullptr;
    rValue = std::strtoull(text, &end, 10);
    unsigned long long unit = 1;
    if (*end == 'K' || *end == 'k') {
        unit = 1ull << 10;
    } else if (*end == 'M' || *end == 'm') {
        unit = 1ull << 20;
    } else if (*end == 'G' || *end == 'g') {
        unit = 1ull << 30;
    }
    if (unit != 1) {
        ++end;
    }
    if (*text == 0 || text[0] == '-' || *end != 0 || end == text || rValue > (1ull << 40) / unit ||
        rValue * unit < lowest) {
        std::fprintf(stderr, "qtxagent: bad %s %s (at least %llu bytes; K, M, G)\n", option, text, lowest);
        return false;
    }
    rValue *= unit;
    return true;
}

// Overwrites a command-line argument in place (what the process list shows).
void hideArgument(char* arg)
{
    for (char* p = arg; *p != 0; ++p) {
        *p = 'x';
    }
}
// A token goes into addresses and the page as it is: letters, digits and
// the address-safe marks . _ ~ - only.
bool tokenIsUsable(const std::string& token, const char* option)
{
    const bool bSafe = std::all_of(token.begin(), token.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '.' || ch == '_' || ch == '~' || ch == '-';
    });
    if (token.empty() || !bSafe) {
        std::fprintf(stderr, "qtxagent: bad %s (letters, digits and . _ ~ - only)\n", option);
        return false;
    }
    return true;
}
// --http-token-file FILE: the token is the file's first line.
bool readTokenFile(const char* path, std::string& rToken)
{
    std::ifstream in(path);
    if (!in || !std::getline(in, rToken)) {
        std::fprintf(stderr, "qtxagent: --http-token-file %s: cannot read a line from it\n", path);
        return false;
    }
    return tokenIsUsable(rToken, "--http-token-file");
}
}  // namespace

int main(int argc, char** argv)
{
    if (hmiToolAnswersVersion(argc, argv, "qtxagent")) {
        return 0;
    }
    const char* env = std::getenv(QTX_AGENT_DEVICE_ENV);
    std::string path = env != nullptr && *env != 0 ? env : QTX_AGENT_DEFAULT_DEVICE;
    bool bJson = false;
    bool bDlt = false;
    std::vector<std::string> commands;
    unsigned long waitSeconds = 10;
    CQtxAgent::SLimits limits;
    CQtxDltBridge::SLimits dltLimits;
    std::string dltIdsFile;
    std::vector<std::string> idsOf;  // --dlt-id: names to print the ids of
    bool bSend = false;
    std::string sendCommand;
    unsigned long number = 0;
#ifdef QTXAGENT_WITH_DLT
    CQtxRecorder::SOptions record;
    std::unique_ptr<CQtxRecorder> recorder;
#else
    SRecordOptions record;
#endif
    CQtxEventFilter filter;
    bool bReplay = false;
    std::vector<std::string> replayPaths;
    std::string chromePath;
    std::string httpListen;  // --http [ADDR:]PORT
    std::string httpToken;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(CQtxAgent::getHelpText(), stdout);
            return 0;
        } else if (arg == "--dlt-app" && i + 2 < argc) {
            // The DLT forwarding process of one client (started by --dlt).
            return runDltApp(argv[i + 1], argv[i + 2]);
        } else if (arg == "--dlt") {
            bDlt = true;
        } else if (arg == "--dlt-ids" && i + 1 < argc) {
            dltIdsFile = argv[++i];
        } else if (arg == "--dlt-id" && i + 1 < argc) {
            idsOf.emplace_back(argv[++i]);
        } else if (arg == "--json") {
            bJson = true;
        } else if (arg == "--socket" && i + 1 < argc) {
            path = argv[++i];
        } else if (arg == "--wait" && i + 1 < argc) {
            if (!parseNumber("--wait", argv[++i], 0, 86400, waitSeconds)) {
                return 2;
            }
        } else if (arg == "--max-clients" && i + 1 < argc) {
            if (!parseNumber("--max-clients", argv[++i], 1, 100000, number)) {
                return 2;
            }
            limits.nMaxClients = unsigned(number);
        } else if (arg == "--register-timeout" && i + 1 < argc) {
            if (!parseNumber("--register-timeout", argv[++i], 1, 86400, number)) {
                return 2;
            }
            limits.nRegisterSeconds = unsigned(number);
        } else if (arg == "--dlt-max" && i + 1 < argc) {
            if (!parseNumber("--dlt-max", argv[++i], 1, 10000, number)) {
                return 2;
            }
            dltLimits.nMaxProcesses = unsigned(number);
        } else if (arg == "--dlt-queue" && i + 1 < argc) {
            if (!parseNumber("--dlt-queue", argv[++i], 1, 1024 * 1024, number)) {
                return 2;
            }
            dltLimits.nQueueBytes = size_t(number) * 1024;
        } else if (arg == "--send" && i + 1 < argc) {
            bSend = true;
            sendCommand = argv[++i];
        } else if (arg == "--cmd" && i + 1 < argc) {
            commands.emplace_back(argv[++i]);
        } else if (arg == "--record" && i + 1 < argc) {
            record.dir = argv[++i];
        } else if (arg == "--record-size" && i + 1 < argc) {
            unsigned long long size = 0;
            if (!parseSize("--record-size", argv[++i], 4096, size)) {
                return 2;
            }
            record.nFileBytes = size;
        } else if (arg == "--record-files" && i + 1 < argc) {
            if (!parseNumber("--record-files", argv[++i], 1, 1000000, number)) {
                return 2;
            }
            record.nFiles = unsigned(number);
        } else if (arg == "--replay") {
            bReplay = true;
        } else if (arg == "--http" && i + 1 < argc) {
            httpListen = argv[++i];
        } else if (arg == "--http-token" && i + 1 < argc) {
            httpToken = argv[++i];
            // The process list shows every local user the command line: the
            // token is blanked there at once (--http-token-file never shows it).
            hideArgument(argv[i]);
            if (!tokenIsUsable(httpToken, "--http-token")) {
                return 2;
            }
        } else if (arg == "--http-token-file" && i + 1 < argc) {
            if (!readTokenFile(argv[++i], httpToken)) {
                return 2;
            }
        } else if (arg == "--chrome-json" && i + 1 < argc) {
            chromePath = argv[++i];
        } else if (CQtxEventFilter::isOption(arg) && i + 1 < argc) {
            std::string error;
            if (!filter.parse(arg, argv[++i], error)) {
                std::fprintf(stderr, "qtxagent: %s\n", error.c_str());
                return 2;
            }
        } else if (bReplay && arg.compare(0, 2, "--") != 0) {
            replayPaths.push_back(arg);
        } else {
            std::fprintf(stderr, "qtxagent: unknown argument %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    if (bSend) {
        signal(SIGPIPE, SIG_IGN);
        return CQtxSend::run(path, sendCommand);
    }
    CQtxDltIdMap dltIds;
    std::string error;
    if (!dltIdsFile.empty() && !dltIds.load(dltIdsFile, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!idsOf.empty()) {
        // The id each name gets (@NAME: a client's application id) when no
        // other name of its holder has it.
        for (const std::string& name : idsOf) {
            const bool bApplication = !name.empty() && name[0] == '@';
            const std::string id =
                CQtxDltIds::choose(bApplication ? name.substr(1) : name, bApplication, {"QTXA"}, dltIds);
            std::printf("%s %s\n", name.c_str(), id.c_str());
        }
        return 0;
    }
    if (!httpToken.empty() && httpListen.empty()) {
        std::fprintf(stderr, "qtxagent: --http-token goes with --http\n");
        return 2;
    }
#ifdef QTXAGENT_WITH_DLT
    CQtxHttpServer::SOptions http;
    http.ids = dltIds;
    if (!httpListen.empty()) {
        if (!CQtxHttpServer::parseListen(httpListen, http.address, http.nPort, error)) {
            std::fprintf(stderr, "qtxagent: %s\n", error.c_str());
            return 2;
        }
        // Always with a token, one is made when none is given: the loopback
        // address too is open to every local user, and the page steers the
        // clients' levels and calls their callbacks.
        http.token = httpToken.empty() ? CQtxHttpServer::makeToken() : httpToken;
    }
#else
    if (!httpListen.empty()) {
        std::fprintf(stderr, "qtxagent: built without DLT support (libdlt-dev): --http is not available\n");
        return 2;
    }
#endif
    if (bReplay || !chromePath.empty()) {
        if (!bReplay || replayPaths.empty() || !record.dir.empty() || (!httpListen.empty() && !chromePath.empty())) {
            std::fprintf(stderr, "qtxagent: --replay takes recording files or folders (and no --record); see --help\n");
            return 2;
        }
        if (httpListen.empty()) {
            return replay(replayPaths, filter, bJson, chromePath);
        }
    }
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);  // a recording file over the size limit is a failed write, not the end
#ifdef QTXAGENT_WITH_DLT
    if (bReplay) {
        return serveReplay(replayPaths, filter, bJson, http, g_wakePipe[0], &g_stop);
    }
#endif
    CQtxAgent agent(path, bJson, commands, static_cast<unsigned int>(waitSeconds), limits);
    agent.setFilter(filter);
#ifdef QTXAGENT_WITH_DLT
    record.ids = dltIds;
#endif
    if (!record.dir.empty()) {
#ifdef QTXAGENT_WITH_DLT
        if (!startRecording(record, bJson, recorder)) {
            return 1;
        }
#else
        std::fprintf(stderr, "qtxagent: built without DLT support (libdlt-dev): --record is not available\n");
        return 2;
#endif
    }
    if (bDlt) {
        if (!dltAvailable()) {
            std::fprintf(stderr, "qtxagent: built without DLT support (libdlt-dev): --dlt is not available\n");
            return 2;
        }
        agent.enableDlt(dltLimits, dltIds);
    }
#ifdef QTXAGENT_WITH_DLT
    std::unique_ptr<CQtxConsole> console;
    std::unique_ptr<CQtxHttpServer> server;
    if (!httpListen.empty()) {
        console = std::make_unique<CQtxConsole>(false);
        if (!startServer(*console, http, bJson, server)) {
            return 1;
        }
        agent.serveConsole(console.get());
    }
    wireTaps(agent, recorder.get(), console.get(), filter);
    const int rc = agent.run(g_wakePipe[0], &g_stop);
    if (server) {
        server->stop();
        CQtxOutputLine::setSink(nullptr);
    }
    return rc;
#else
    return agent.run(g_wakePipe[0], &g_stop);
#endif
}
