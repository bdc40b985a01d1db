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
#include "CQtxDltApp.h"
#endif
#include "QTX_protocol.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
#else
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
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    CQtxAgent agent(path, bJson, commands, static_cast<unsigned int>(waitSeconds), limits);
    if (bDlt) {
        if (!dltAvailable()) {
            std::fprintf(stderr, "qtxagent: built without DLT support (libdlt-dev): --dlt is not available\n");
            return 2;
        }
        agent.enableDlt(dltLimits, dltIds);
    }
    return agent.run(g_wakePipe[0], &g_stop);
}
