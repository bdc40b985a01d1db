// Writing a plugin as an author outside the tree does: a plugin project built
// against the framework's build folder runs in the real host beside the
// samples; broken plugin folders explain themselves in the host's output;
// levels persisted with the trace tool hold from a plugin's first trace on;
// the trace tool's start commands wait for the scopes of plugins.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "XmlScanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

const int kWaitMs = 240000; // a whole CMake configure and build on a loaded machine

size_t countOf(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// A settings page of the test's own with the sample coding, so that the
// host's variant server has a coding to read (as on a head unit).
class CTestPage {
public:
    explicit CTestPage(const hmitest::CTestTempDir& dir) : m_dir(dir)
    {
        static int s_nPage = 0;
        const std::string base = "/hmihost-auth-" + std::to_string(getpid()) + "-" + std::to_string(++s_nPage);
        m_page = base + "-page";
        m_lock = base + "-lock";
        m_create = base + "-create";
        m_bCreated = tool({"create", "--blocks", CODING_SAMPLE_DIR}) == 0;
    }
    ~CTestPage()
    {
        if (m_bCreated) {
            tool({"remove"});
        }
    }
    bool created() const { return m_bCreated; }
    // Host arguments and environment that name the page.
    std::vector<std::string> hostArgs() const { return {"--page", m_page, "--lock", m_lock}; }
    std::string hostEnv() const { return "SYSETPAGE_CREATE_LOCK=" + m_create; }

private:
    int tool(const std::vector<std::string>& command) const
    {
        std::vector<std::string> args = {SYSETPAGE_EXE, "--page", m_page, "--lock", m_lock, "--create-lock", m_create};
        args.insert(args.end(), command.begin(), command.end());
        hmitest::SChildOptions options;
        options.stderrFile = m_dir.file("sysetpage.err");
        std::string out;
        return hmitest::CTestChildProcess::run(args, options, &out, hmitest::CTestChildProcess::kWaitMs);
    }

    const hmitest::CTestTempDir& m_dir;
    std::string m_page;
    std::string m_lock;
    std::string m_create;
    bool m_bCreated = false;
};

struct SRun {
    int status = -1;
    std::string out;
    std::string err;
};

// hmihost with the given plugin folders, no agent, a short run time.
// With bBothToErrFile the host's standard output goes to host.err as well
// (through a shell), as a service's output and errors go to one journal stream.
SRun runHost(const hmitest::CTestTempDir& dir, const std::vector<std::string>& pluginDirs,
             const std::vector<std::string>& extra, const std::vector<std::string>& env = {},
             bool bBothToErrFile = false)
{
    std::vector<std::string> args = {HMIHOST_EXE, "--store", dir.file("data/registry"), "--agent",
                                     dir.file("no-agent.sock"), "--units", "2"};
    for (const std::string& p : pluginDirs) {
        args.push_back("--plugins");
        args.push_back(p);
    }
    CTestPage page(dir);
    EXPECT_TRUE(page.created()) << hmitest::readText(dir.file("sysetpage.err"));
    const std::vector<std::string> pageArgs = page.hostArgs();
    args.insert(args.end(), pageArgs.begin(), pageArgs.end());
    args.insert(args.end(), extra.begin(), extra.end());
    hmitest::SChildOptions options;
    options.stderrFile = dir.file("host.err");
    options.env.push_back(page.hostEnv());
    options.env.insert(options.env.end(), env.begin(), env.end());
    if (bBothToErrFile) {
        args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >>\"$HOST_ERR\" 2>&1"});
        options.env.push_back("HOST_ERR=" + dir.file("host.err"));
    }
    SRun run;
    run.status = hmitest::CTestChildProcess::run(args, options, &run.out, kWaitMs);
    run.err = hmitest::readText(dir.file("host.err"));
    return run;
}

// ---------------------------------------------------------------- out of tree

TEST(PluginAuthoring, PluginProjectBuiltAgainstTheBuildFolderRunsBesideTheSamples)
{
    hmitest::CTestTempDir dir("plugproj");
    hmitest::SChildOptions options;
    options.stderrFile = dir.file("cmake.err");
    std::string out;
    int status = hmitest::CTestChildProcess::run(
        {CMAKE_EXE, "-S", OUTOFTREE_SOURCE_DIR, "-B", dir.file("out"), "-DHmiFramework_DIR=" HMI_BUILD_DIR,
         "-DCMAKE_CXX_COMPILER=" HMI_CXX_COMPILER, "-DCMAKE_BUILD_TYPE=" HMI_BUILD_TYPE},
        options, &out, kWaitMs);
    ASSERT_EQ(status, 0) << out << hmitest::readText(dir.file("cmake.err"));
    status = hmitest::CTestChildProcess::run({CMAKE_EXE, "--build", dir.file("out")}, options, &out, kWaitMs);
    ASSERT_EQ(status, 0) << out << hmitest::readText(dir.file("cmake.err"));
    for (const char* built : {"plugins/libthermometer.so", "plugins/thermometer.xml", "plugins/libthermodisplay.so",
                              "plugins/display.xml", "libthermoevents.so"}) {
        EXPECT_TRUE(hmitest::exists(dir.file("out/") + built)) << built;
    }

    // The samples' folder first, then the project's: every autostart plugin
    // starts (--strict), the readings travel between the units through the
    // shared event library, negative values round-trip through the registry.
    const SRun run = runHost(dir, {SAMPLE_PLUGIN_DIR, dir.file("out/plugins")}, {"--strict", "--run-time", "3"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Every plugin but the samples' delayed one runs, whatever the samples are.
    unsigned int nRunning = 0, nAll = 0, nLater = 0;
    const size_t at = run.out.find("started: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(sscanf(run.out.c_str() + at, "started: %u of %u plugins running, %u starting later", &nRunning, &nAll,
                     &nLater),
              3)
        << run.out;
    EXPECT_EQ(nLater, 1u) << run.out;
    EXPECT_EQ(nRunning + nLater, nAll) << run.out;
    EXPECT_NE(run.out.find("thermometer: on unit 101 (index 1)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("display: on unit 100 (index 0)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("display: -10 tenths of a degree (stored -10)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[ERROR]"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("ASSERTION FAILED"), std::string::npos) << run.err;
}

// ------------------------------------------------------- broken plugin folders

const char kUnits[] = "<Dependency requiredInterface=\"IHmiHostUnits\" type=\"hard\"/>";

std::string manifest(const std::string& bundles)
{
    return "<?xml version=\"1.0\"?>\n<PluginManifest>\n" + bundles + "</PluginManifest>\n";
}

std::string plugin(const std::string& symbol, const std::string& iface, const std::string& children = kUnits)
{
    return "  <Plugin exportedSymbolName=\"" + symbol + "\" implementedInterface=\"" + iface +
           "\" version=\"1.0.0.0\" autostartDelay=\"0\">" + children + "</Plugin>\n";
}

std::string bundle(const std::string& path, const std::string& plugins)
{
    return " <Bundle path=\"" + path + "\">\n" + plugins + " </Bundle>\n";
}

TEST(PluginAuthoring, BrokenPluginFoldersExplainThemselves)
{
    const std::string samples = SAMPLE_PLUGIN_DIR;
    struct SCase {
        const char* what;
        // files of the folder: name and content; a content starting with '@'
        // makes a symbolic link to that path
        std::vector<std::pair<std::string, std::string>> files;
        bool strict;
        int status;
        // each appears exactly once in standard output ({dir} is the folder)
        std::vector<std::string> once;
    };
    const SCase cases[] = {
        {"manifest that is not well-formed",
         {{"libhmiclock.so", "@" + samples + "/libhmiclock.so"},
          {"clock.xml", "<?xml version=\"1.0\"?>\n<PluginManifest>\n <Bundle path=\"hmiclock\">\n"
                        "  <Plugin exportedSymbolName=\"SampleClock\" version=\"1.0.0.0\"\n</PluginManifest>\n"}},
         true,
         0,
         {"[ERROR] Manifest {dir}/clock.xml is not well-formed XML (line 4: XML_ERROR_PARSING_ELEMENT); its "
          "plugins are not loaded",
          "started: 0 of 0 plugins running"}},
        {"implementedInterface that is not the class's interface",
         {{"libhmiclock.so", "@" + samples + "/libhmiclock.so"},
          {"clock.xml", manifest(bundle("hmiclock", plugin("SampleClock", "IClock")))}},
         true,
         4,
         {"[ERROR] Plugin IClock of manifest {dir}/clock.xml (library {dir}/libhmiclock.so): implementedInterface "
          "\"IClock\" differs from the interface of its class, \"ISampleClock\" (SampleClockStruct); "
          "modhost::get<ISampleClock>() and the plugin's own metadata lookups will not find it"}},
        {"bundle library that is not there",
         {{"clock.xml", manifest(bundle("nosuch", plugin("SampleClock", "ISampleClock")))}},
         true,
         0,
         {"[ERROR] Did not find the specified bundle library file: libnosuch.so",
          "[ERROR] Manifest {dir}/clock.xml: bundle library of path \"nosuch\" not found in {dir} (nor in its "
          "LINUX or {arch} folder); the bundle's plugins are not loaded"}},
        {"exported symbol that is not there, with a dependent started first",
         {{"libhmiclock.so", "@" + samples + "/libhmiclock.so"},
          {"libhmiworker.so", "@" + samples + "/libhmiworker.so"},
          {"a.xml", manifest(bundle("hmiworker", plugin("SampleWorker", "ISampleWorker",
                                                        std::string(kUnits) +
                                                            "<Dependency requiredInterface=\"IClock\" type=\"hard\"/>")) +
                             bundle("hmiclock", plugin("Clock", "IClock")))}},
         true,
         4,
         {"[ERROR] Could not find plugin interface symbol ClockStruct in library {dir}/libhmiclock.so",
          "[ERROR] Plugin IClock of manifest {dir}/a.xml not loaded from {dir}/libhmiclock.so: the library exports "
          "no ClockStruct",
          "hmihost: plugin ISampleWorker of {dir}/a.xml not started: it needs IClock, which did not start",
          "hmihost: plugin IClock of {dir}/a.xml not started: its library did not load"}},
        {"library of another compiler, with a dependent started first",
         {{"libforeign.so", std::string("@") + MHTEST_OTHERCOMPILER_LIB},
          {"libhmiworker.so", "@" + samples + "/libhmiworker.so"},
          {"a.xml", manifest(bundle("hmiworker", plugin("SampleWorker", "ISampleWorker",
                                                        std::string(kUnits) +
                                                            "<Dependency requiredInterface=\"IForeign\" type=\"hard\"/>")) +
                             bundle("foreign", plugin("Foreign", "IForeign", "")))}},
         true,
         4,
         {"[ERROR] compiler do not match", "[ERROR] remote compiler is GCC, Version 4.4.2",
          "[ERROR] Plugin IForeign of manifest {dir}/a.xml not loaded from {dir}/libforeign.so: built by \"GCC, "
          "Version 4.4.2\"",
          "hmihost: plugin ISampleWorker of {dir}/a.xml not started: it needs IForeign, which did not start"}},
        {"dependency nobody provides, without --strict",
         {{"libhmiclock.so", "@" + samples + "/libhmiclock.so"},
          {"clock.xml", manifest(bundle("hmiclock", plugin("SampleClock", "ISampleClock",
                                                           std::string(kUnits) +
                                                               "<Dependency requiredInterface=\"INothing\"/>")))}},
         false,
         0,
         {"hmihost: plugin ISampleClock of {dir}/clock.xml not started: it needs INothing, which no plugin provides",
          "started: 0 of 1 plugins running"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        hmitest::CTestTempDir dir("broken");
        const std::string folder = dir.makeDirs("plugins");
        for (const auto& f : c.files) {
            if (!f.second.empty() && f.second[0] == '@') {
                dir.link("plugins/" + f.first, f.second.substr(1));
            } else {
                dir.write("plugins/" + f.first, f.second);
            }
        }
        std::vector<std::string> extra = {"--run-time", "1"};
        if (c.strict) {
            extra.push_back("--strict");
        }
        const SRun run = runHost(dir, {folder}, extra);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        for (std::string line : c.once) {
            for (size_t at = line.find("{dir}"); at != std::string::npos; at = line.find("{dir}")) {
                line.replace(at, 5, folder);
            }
            for (size_t at = line.find("{arch}"); at != std::string::npos; at = line.find("{arch}")) {
                line.replace(at, 6, PluginFramework::XmlScanner::PLATFORM_ARCH_DIRECTORY);
            }
            EXPECT_EQ(countOf(run.out, line), 1u) << line << "\n--- output:\n" << run.out;
        }
        if (c.status == 4) {
            // The plugin with the wrong interface name starts: a manifest problem, not an unstarted plugin.
            const bool bStarted = run.out.find("started: 1 of 1 plugins running") != std::string::npos;
            EXPECT_NE(run.err.find(bStarted ? "1 manifest problem(s) (--strict)"
                                             : "autostart plugin(s) did not start (--strict)"),
                      std::string::npos)
                << run.err;
        }
        EXPECT_EQ(run.err.find("ASSERTION FAILED"), std::string::npos) << run.err;
    }
}

// What the host cannot read or load is a start-up failure under --strict
// (exit 4, nothing started) and one line each without it.
TEST(PluginAuthoring, StrictStartRefusesFoldersManifestsAndLibrariesItCannotUse)
{
    const std::string onDemand = manifest(bundle(
        "broken", "  <Plugin exportedSymbolName=\"Broken\" implementedInterface=\"IBroken\" version=\"1.0.0.0\"/>\n"));
    struct SCase {
        const char* what;
        bool bFolder; // false: the folder is not there at all
        std::vector<std::pair<std::string, std::string>> files; // '@': a link to that path
        std::string line;                                       // in standard error ({dir} is the folder)
    };
    const SCase cases[] = {
        {"plugin folder that does not exist", false, {}, "hmihost: plugin directory {dir} does not exist"},
        {"manifest that cannot be read", true, {{"gone.xml", "@/nonexistent/gone.xml"}},
         "hmihost: manifest {dir}/gone.xml cannot be read (No such file or directory)"},
        {"library of a plugin started on demand that does not load", true,
         {{"libbroken.so", "not a shared object"}, {"broken.xml", onDemand}},
         "hmihost: plugin IBroken of {dir}/broken.xml: its library does not load ("},
    };
    for (const SCase& c : cases) {
        for (const bool bStrict : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (bStrict ? ", --strict" : ""));
            hmitest::CTestTempDir dir("strict");
            const std::string folder = c.bFolder ? dir.makeDirs("plugins") : dir.file("plugins");
            for (const auto& f : c.files) {
                if (f.second[0] == '@') {
                    dir.link("plugins/" + f.first, f.second.substr(1));
                } else {
                    dir.write("plugins/" + f.first, f.second);
                }
            }
            std::vector<std::string> extra = {"--run-time", "1"};
            if (bStrict) {
                extra.push_back("--strict");
            }
            const SRun run = runHost(dir, {folder}, extra);
            EXPECT_EQ(run.status, bStrict ? 4 : 0) << run.out << run.err;
            std::string line = c.line;
            line.replace(line.find("{dir}"), 5, folder);
            EXPECT_EQ(countOf(run.err, line), 1u) << line << "\n--- errors:\n" << run.err;
            EXPECT_EQ(countOf(run.out, "hmihost: loading plugins from " + folder + "\n"), 1u) << run.out;
            EXPECT_EQ(run.err.find("plugin folder, manifest or library problem(s) (--strict)") != std::string::npos,
                      bStrict)
                << run.err;
        }
    }
}

// The host's console: one line for a missing settings page, the plugin
// core's [DEBUG] lines only with --verbose, syslog priorities on a stream that
// is the journal (JOURNAL_STREAM names its device and inode), and only there.
TEST(PluginAuthoring, ConsoleSaysWhatMattersOnceAndSpeaksTheJournalsPriorities)
{
    const std::string needsNothing = manifest(bundle(
        "hmiclock", plugin("SampleClock", "ISampleClock", std::string(kUnits) + "<Dependency requiredInterface=\"INothing\"/>")));
    const std::string noPage = "/hmihost-nopage-" + std::to_string(getpid());
    // Which stream JOURNAL_STREAM names: none, the error file (standard
    // error; standard output is a pipe), the error file with both streams
    // in it, or another file (inherited by a process whose output went
    // elsewhere).
    enum EJournal { eNone, eErrors, eBoth, eElsewhere };
    struct SCase {
        const char* what;
        std::vector<std::string> extra;
        EJournal eJournal;
    };
    const SCase cases[] = {
        {"plain", {}, eNone},
        {"verbose", {"--verbose"}, eNone},
        {"journal", {}, eErrors},
        {"journal, both streams", {}, eBoth},
        {"journal stream of another file", {}, eElsewhere},
        {"no settings page", {"--page", noPage, "--lock", noPage + "-lock"}, eNone},
        {"no settings page, journal", {"--page", noPage, "--lock", noPage + "-lock"}, eErrors},
        {"no settings page, journal stream of another file", {"--page", noPage, "--lock", noPage + "-lock"},
         eElsewhere},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        hmitest::CTestTempDir dir("console");
        const std::string folder = dir.makeDirs("plugins");
        dir.link("plugins/libhmiclock.so", std::string(SAMPLE_PLUGIN_DIR) + "/libhmiclock.so");
        dir.write("plugins/clock.xml", needsNothing);
        std::vector<std::string> extra = {"--run-time", "1"};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        // The error file exists before the host starts: its device and inode
        // are those of the host's standard error.
        const std::string errFile = dir.write("host.err", "");
        const std::string otherFile = dir.write("other.log", "");
        std::vector<std::string> env;
        if (c.eJournal != eNone) {
            struct stat st {};
            ASSERT_EQ(stat((c.eJournal == eElsewhere ? otherFile : errFile).c_str(), &st), 0);
            env.push_back("JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
        }
        const SRun run = runHost(dir, {folder}, extra, env, c.eJournal == eBoth);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const bool bErrJournal = c.eJournal == eErrors || c.eJournal == eBoth;
        const bool bVerbose = std::string(c.what) == "verbose";
        EXPECT_EQ(countOf(run.out, "[DEBUG] No proxy for plugin id 'INothing' found..."), bVerbose ? 1u : 0u)
            << run.out;
        const bool bNoPage = std::string(c.what).find("no settings page") != std::string::npos;
        const std::string pageLine = std::string(bErrJournal ? "<4>" : "") + "hmihost: no settings page " + noPage +
                                     ": the host runs without a coding";
        EXPECT_EQ(countOf(run.err, pageLine), bNoPage ? 1u : 0u) << run.err;
        EXPECT_EQ(run.err.find("ASSERTION FAILED"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("slog["), std::string::npos) << run.err;
        // Every line of a stream that is the journal starts with its
        // priority; no line of another stream does.
        struct {
            const std::string* text;
            bool bJournal;
        } streams[] = {{&run.out, false}, {&run.err, bErrJournal}};
        for (const auto& stream : streams) {
            for (size_t at = 0, end = 0; (end = stream.text->find('\n', at)) != std::string::npos; at = end + 1) {
                const std::string line = stream.text->substr(at, end - at);
                const bool bPrefixed = line.size() > 3 && line[0] == '<' && line[2] == '>' &&
                                       std::string("346").find(line[1]) != std::string::npos;
                EXPECT_EQ(bPrefixed, stream.bJournal) << line;
            }
        }
        if (c.eJournal == eBoth) {
            EXPECT_NE(run.err.find("<6>hmihost: started: "), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.out.find("hmihost: started: "), std::string::npos) << run.out;
        }
    }
}

// ------------------------------------------------------------ trace levels

class CAgentChild : public hmitest::CTestChildProcess {
public:
    CAgentChild(const std::vector<std::string>& args, const std::string& errFile)
        : CTestChildProcess(args, options(errFile))
    {
    }

private:
    static hmitest::SChildOptions options(const std::string& errFile)
    {
        hmitest::SChildOptions o;
        o.pipeStdin = true;
        o.stderrFile = errFile;
        return o;
    }
};

// Levels persisted before the start hold for the plugins' first traces: the
// screens bundle traces in its start, which runs during the autostart, and
// its persisted level has the trace bit off. Start commands of the trace tool
// wait for a plugin's scope, and one that never comes is named.
TEST(PluginAuthoring, PersistedLevelsHoldFromTheFirstTraceAndStartCommandsWaitForScopes)
{
    hmitest::CTestTempDir dir("levels");
    dir.write("data/registry.levels", "# name level\nSample_CSampleScreens 0x30\n");
    const std::string sock = dir.file("agent.sock");
    CAgentChild agent({QTXAGENT_EXE, "--socket", sock, "--wait", "5", "--cmd", "level Sample_CSampleWorker 0x34",
                       "--cmd", "level NoSuchScope 0x34"},
                      dir.file("agent.err"));
    ASSERT_GE(agent.waitContains("listening"), 0) << agent.output();
    CTestPage page(dir);
    ASSERT_TRUE(page.created()) << hmitest::readText(dir.file("sysetpage.err"));
    hmitest::SChildOptions options;
    options.stderrFile = dir.file("host.err");
    options.env.push_back(page.hostEnv());
    std::vector<std::string> hostArgs = {HMIHOST_EXE, "--plugins", SAMPLE_PLUGIN_DIR, "--store", dir.file("data/registry"),
                                         "--agent", sock, "--units", "2", "--run-time", "8"};
    const std::vector<std::string> pageArgs = page.hostArgs();
    hostArgs.insert(hostArgs.end(), pageArgs.begin(), pageArgs.end());
    hmitest::CTestChildProcess host(hostArgs, options);
    ASSERT_TRUE(host.started());

    const int started = agent.waitLine([](const std::string& l) {
        return l.compare(0, 31, "trace hmihost HmiHost_CHmiHost ") == 0 && l.find("  started: ") != std::string::npos;
    });
    ASSERT_GE(started, 0) << agent.output();
    const std::vector<std::string> lines = agent.lines();
    for (int i = 0; i <= started; ++i) {
        EXPECT_EQ(lines[static_cast<size_t>(i)].find("Sample_CSampleScreens"), std::string::npos)
            << lines[static_cast<size_t>(i)];
    }
    // The worker's scope appears when its library loads; the waiting command
    // then raises it and the worker's job results show.
    EXPECT_GE(agent.waitContains("level hmihost Sample_CSampleWorker id="), 0) << agent.output();
    EXPECT_GE(agent.waitLine([](const std::string& l) {
        return l.compare(0, 35, "trace hmihost Sample_CSampleWorker ") == 0 && l.find("  job ") != std::string::npos;
    }),
              0)
        << agent.output();
    const int missing = agent.waitLine([](const std::string& l) {
        return l.compare(0, 6, "error ") == 0 && l.find("NoSuchScope") != std::string::npos &&
               l.find("--cmd 'level NoSuchScope 0x34': no client has a scope NoSuchScope after 5 s") !=
                   std::string::npos;
    });
    EXPECT_GE(missing, 0) << agent.output();

    EXPECT_EQ(host.wait(kWaitMs), 0) << host.output() << hmitest::readText(dir.file("host.err"));
    agent.write("quit\n");
    EXPECT_EQ(agent.wait(kWaitMs), 0) << agent.output();
}

} // namespace
