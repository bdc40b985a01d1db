// hmihost: the example host process. Brings the framework up, loads the
// plugins of a directory and runs until SIGINT or SIGTERM (or for a given
// time), then takes everything down in order and exits 0.
#include "HmiToolVersion.h"
#include "CHmiHost.h"
#include "CHostConsole.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char kHelp[] =
    "Usage: hmihost [OPTIONS]\n"
    "\n"
    "Example host of the HMI framework: opens the trace client, creates the system\n"
    "property service, the main dispatcher, the variant server (the vehicle coding\n"
    "from the settings page), the registry service and the processing units, loads the plugin\n"
    "manifests of a directory and starts the autostart plugins. Runs until SIGINT\n"
    "or SIGTERM (or the run time), stops everything in order and exits 0.\n"
    "\n"
    "Options:\n"
    "  --plugins DIR     plugin directory (manifests *.xml and their libraries).\n"
    "                    Repeatable: the folders are loaded in the order given\n"
    "                    (e.g. the samples, then your own plugins).\n"
    "                    Default: the installed plugin folder, found from where\n"
    "                    this program lies (" HMIHOST_PLUGIN_DIR_FROM_BIN "), or in a\n"
    "                    build folder the plugins folder beside bin (../plugins)\n"
    "  --strict          exit 4 at start-up when a plugin with autostartDelay 0\n"
    "                    did not start (each one is named with the reason), when\n"
    "                    a manifest says something the loader does not read as\n"
    "                    written (FILE:LINE: warning/error lines), or when a\n"
    "                    loaded plugin's implementedInterface is not its class's\n"
    "  --store PATH      registry store path; the files are PATH.ffs, PATH.ffs.0\n"
    "                    and PATH.ffs.1. Default: hmihost-data/registry\n"
    "  --agent PATH      trace agent socket or device. Default: $QTX_AGENT_DEVICE,\n"
    "                    else /dev/KVZQTXagent. Without an agent the host runs\n"
    "                    untraced.\n"
    "  --levels FILE     file keeping the scope levels made persistent through the\n"
    "                    trace tool. Default: the store path + \".levels\"\n"
    "  --units N         number of processing units, 1..156. Default: 2\n"
    "  --run-time SECS   stop by itself after SECS seconds (0: run until a signal).\n"
    "                    Default: 0\n"
    "  --listen PORT     accept event streams (stream protocol over TCP) on PORT\n"
    "                    (0: a free port, printed at start). Received events go\n"
    "                    to the units that listen for them; events units put\n"
    "                    into \"IHmiDataSink\" go back over every connection\n"
    "  --listen-address ADDR  address to listen on. Default: 127.0.0.1 (only\n"
    "                    this machine); 0.0.0.0 accepts from everywhere\n"
    "  --stream-idle SECS  close an event stream connection with no packet in\n"
    "                    either direction for SECS seconds. Default: 300\n"
    "  --name NAME       name the host registers with the trace agent. Default: hmihost\n"
    "  --page NAME       settings page the variant server reads the coding from\n"
    "                    (as made by sysetpage create). Default: /sysetpage\n"
    "  --lock NAME       the page's access object. Default: /sysetpage-lock\n"
    "  --role N          role of the process for the composite features: 0 none,\n"
    "                    1 main HMI, 2 rear-seat HMI, 3 cluster HMI. Default: 1\n"
    "  --notify          speak the service manager's notification protocol\n"
    "                    (systemd, Type=notify): status lines, READY=1 once the\n"
    "                    plugins are started, STOPPING=1, and WATCHDOG=1 at half\n"
    "                    of WATCHDOG_USEC while every unit is alive. On by itself\n"
    "                    when NOTIFY_SOCKET is set\n"
    "  --verbose         also the plugin core's [DEBUG] lines\n"
    "  --version         the framework version this host comes with\n"
    "  --help            this text\n"
    "\n"
    "On a stream that is the journal (JOURNAL_STREAM names its device and inode)\n"
    "every line starts with its syslog priority: <3> errors, <4> warnings,\n"
    "<6> information.\n"
    "\n"
    "Exit codes: 0 stopped cleanly, 1 start-up failed (e.g. the store folder cannot\n"
    "be created or written), 2 bad arguments, 3 stopped, but the registry could\n"
    "not be stored, 4 an autostart plugin did not start or a manifest problem (--strict).\n";

// SIGINT and SIGTERM, the signals that stop the host in order.
sigset_t stopSignals()
{
    // Used twice: once to block the signals, and once as the set that sigtimedwait waits on.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Blocks the stop signals. They stay pending until the main loop takes them,
// so a signal that arrives at any time during start-up still ends in the
// orderly stop. Every thread inherits the mask, so only the main thread
// takes them.
void blockStopSignals(int, char**, char**)
{
    const sigset_t set = stopSignals();
    // pthread_sigmask affects only the calling thread. Called before main, the program has only
    // one thread, and every thread created later inherits the mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Run by the dynamic loader before any library of the process initialises
// (their static initialisers and the tracing they bring take tens of
// milliseconds), not only once main is reached.
__attribute__((section(".preinit_array"), used)) void (*const kBlockStopSignalsFirst)(int, char**, char**) =
    &blockStopSignals;

// errno is reset so an ERANGE from strtoul can be seen. For example, "" fails on end == text,
// "12x" fails on *end, "-1" fails on the sign, and "65536" with max 65535 fails on v > max.
bool parseUnsigned(const char* text, unsigned long max, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long v = strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > max) {
        return false;
    }
    value = v;
    return true;
}

// The installed plugin folder, relative to the folder of this program, so
// that every install prefix works (and the Debian packages' /usr); a build
// folder has its plugins beside bin instead.
std::string defaultPluginDir(const char* argv0)
{
    boost::system::error_code ec;
    // /proc/self/exe gives the real program file however it was started; argv0 is used only as a
    // fallback and is resolved against the current folder.
    boost::filesystem::path exe = boost::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        exe = boost::filesystem::absolute(argv0);
    }
    const boost::filesystem::path installed =
        (exe.parent_path() / HMIHOST_PLUGIN_DIR_FROM_BIN).lexically_normal();
    const boost::filesystem::path inBuild = exe.parent_path().parent_path() / "plugins";
    // The build folder wins only when the installed folder is missing and the build folder exists;
    // otherwise the installed path is returned, even if it does not exist.
    if (!boost::filesystem::is_directory(installed, ec) && boost::filesystem::is_directory(inBuild, ec)) {
        return inBuild.string();
    }
    return installed.string();
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before anything else, so asking for the version starts nothing.
    if (hmiToolAnswersVersion(argc, argv, "hmihost")) {
        return 0;
    }
    // Already blocked before main; again as the first thing of main, for
    // loaders that do not run the early step.
    blockStopSignals(argc, argv, nullptr);
    CHostConsole console;
    SHmiHostOptions options;
    // Set before the arguments are read, so a --plugins option replaces it.
    options.pluginDir = defaultPluginDir(argv[0]);
    options.storePath = "hmihost-data/registry";
    unsigned long runSeconds = 0;
    bool bPluginsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last has none, so it falls through to the
        // bad-argument branch.
        const bool hasValue = i + 1 < argc;
        unsigned long n = 0;
        if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        } else if (a == "--notify") {
            options.notify = true;
        } else if (a == "--plugins" && hasValue) {
            // The first --plugins replaces the default folder, later ones add to it.
            if (bPluginsGiven) {
                options.morePluginDirs.push_back(argv[++i]);
            } else {
                options.pluginDir = argv[++i];
                bPluginsGiven = true;
            }
        } else if (a == "--verbose") {
            console.setVerbose(true);
        } else if (a == "--strict") {
            options.bStrict = true;
        } else if (a == "--store" && hasValue) {
            options.storePath = argv[++i];
        } else if (a == "--agent" && hasValue) {
            options.agentPath = argv[++i];
        } else if (a == "--levels" && hasValue) {
            options.levelsFile = argv[++i];
        } else if (a == "--name" && hasValue) {
            options.traceName = argv[++i];
        } else if (a == "--units" && hasValue && parseUnsigned(argv[i + 1], 156, n) && n > 0) {
            options.nUnits = static_cast<unsigned int>(n);
            ++i;
        } else if (a == "--page" && hasValue && argv[i + 1][0] == '/') {
            options.pageName = argv[++i];
        } else if (a == "--lock" && hasValue && argv[i + 1][0] == '/') {
            options.lockName = argv[++i];
        } else if (a == "--role" && hasValue && parseUnsigned(argv[i + 1], 3, n)) {
            // Values 0..3 map to the roles listed in --help.
            options.eRole = static_cast<EProcUnitRole>(n);
            ++i;
        } else if (a == "--listen" && hasValue && parseUnsigned(argv[i + 1], 65535, n)) {
            options.listenPort = static_cast<int>(n);
            ++i;
        } else if (a == "--stream-idle" && hasValue && parseUnsigned(argv[i + 1], 86400, n) && n > 0) {
            options.streamIdleSecs = static_cast<unsigned int>(n);
            ++i;
        } else if (a == "--listen-address" && hasValue) {
            options.listenAddress = argv[++i];
        } else if (a == "--run-time" && hasValue && parseUnsigned(argv[i + 1], 1000000, n)) {
            runSeconds = n;
            ++i;
        } else {
            hostLine(CHostConsole::eError, "hmihost: bad argument %s (see --help)", a.c_str());
            return 2;
        }
    }
    const char* notifySocket = getenv("NOTIFY_SOCKET");
    // A non-empty NOTIFY_SOCKET turns notification on, even without --notify.
    if (notifySocket != nullptr && *notifySocket != '\0') {
        options.notify = true;
    }
    if (options.storePath.empty()) {
        hostLine(CHostConsole::eError, "hmihost: the store path must not be empty");
        return 2;
    }

    const sigset_t stop = stopSignals();
    // Writing to a socket whose peer has gone then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    CHmiHost host(options);
    // stop is still called after a failed start, to take down what did start; exit 4 when
    // autostart plugins did not start, otherwise 1.
    if (!host.start()) {
        host.stop();
        return host.hasUnstartedPlugins() ? 4 : 1;
    }

    timespec deadline{};
    // The deadline is fixed once on the monotonic clock, so changes to the wall clock do not move
    // it.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(runSeconds);
    int signal = 0;
    for (;;) {
        // By default the loop waits for a signal in steps of at most one second.
        timespec wait{1, 0};
        if (runSeconds > 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > deadline.tv_sec ||
                (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
                break;
            }
            // For example, with 0.3 s left the wait shrinks to 300000000 ns, so the run ends on
            // time rather than up to a second late.
            long long left = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
            if (left < 1000000000LL) {
                wait.tv_sec = 0;
                wait.tv_nsec = static_cast<long>(left);
            }
        }
        // Takes a pending SIGINT or SIGTERM, which stays blocked. On a timeout or an interruption
        // the result is -1 and the loop goes on.
        const int s = sigtimedwait(&stop, nullptr, &wait);
        if (s > 0) {
            signal = s;
            break;
        }
    }
    if (signal != 0) {
        hostLine(CHostConsole::eInfo, "hmihost: %s received", strsignal(signal));
    } else {
        hostLine(CHostConsole::eInfo, "hmihost: run time of %lu s is over", runSeconds);
    }
    // Exit 3 when the stop could not store the registry.
    if (!host.stop()) {
        return 3;
    }
    return 0;
}
