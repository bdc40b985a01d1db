// hmiplugins against folders of manifests made here and the sample plugins:
// every problem kind in a folder of its own with the expected line, the
// graph of the samples, and the SVG rendering's failure paths.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Bound in milliseconds that runTool passes to CTestChildProcess::run for each tool run: two
// minutes.
const int kWaitMs = 120000;

// Result of one tool run: the exit code and everything the tool wrote to standard output.
struct SRun {
    int rc;
    std::string out;
};

// Puts HMIPLUGINS_EXE in front of the arguments and runs it as a child process with the given
// environment entries, such as "PATH=...". Standard error goes to /dev/null unless a test names a
// file it later reads back.
SRun runTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& stderrFile = "/dev/null")
{
    std::vector<std::string> all{HMIPLUGINS_EXE};
    all.insert(all.end(), args.begin(), args.end());
    hmitest::SChildOptions o;
    o.env = env;
    o.stderrFile = stderrFile;
    SRun r;
    r.rc = hmitest::CTestChildProcess::run(all, o, &r.out, kWaitMs);
    return r;
}

// Lines of the output that name a manifest ("FILE:LINE: ..." or "FILE: ...").
std::vector<std::string> problemLines(const std::string& out)
{
    // The last line is kept even without a trailing newline, because end falls back to out.size().
    // Lines without ".xml:", such as the summary, are dropped. For "f/m.xml:3: x\n2 plugins..."
    // only the first line remains.
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < out.size()) {
        size_t end = out.find('\n', from);
        if (end == std::string::npos) {
            end = out.size();
        }
        const std::string line = out.substr(from, end - from);
        if (line.find(".xml:") != std::string::npos) {
            lines.push_back(line);
        }
        from = end + 1;
    }
    return lines;
}

std::string plugin(const std::string& symbol, const std::string& iface, const std::string& version,
                   const std::string& children = "")
{
    return "    <Plugin exportedSymbolName=\"" + symbol + "\" implementedInterface=\"" + iface + "\" version=\"" +
           version + "\" autostartDelay=\"0\">\n" + children + "    </Plugin>\n";
}

// extra is raw attribute text and must start with a space, for example ` type="hard"`. With no
// type attribute the tool reports the dependency as soft, as the nobody_offers case expects.
std::string dependency(const std::string& iface, const std::string& extra = "")
{
    return "      <Dependency requiredInterface=\"" + iface + "\"" + extra + "/>\n";
}

// A manifest with one bundle on the given library; line 3 is the first plugin.
std::string manifest(const std::string& library, const std::string& plugins)
{
    return "<PluginManifest>\n  <Bundle path=\"" + library + "\">\n" + plugins + "  </Bundle>\n</PluginManifest>\n";
}

// name is also the case's folder name and the SCOPED_TRACE label. Each expected fragment is
// searched for on its own in the first problem line.
struct SCheckCase {
    const char* name;
    std::string content;              // of m.xml
    std::vector<std::string> expected; // each a problem line (after the folder) in this order of appearance
};

// Each test gets a fresh temporary folder with the prefix "hmiplg", and all manifests, links and
// outputs live under it.
class HmiPluginsCheck : public ::testing::Test {
protected:
    hmitest::CTestTempDir m_dir{"hmiplg"};
};

// Each case runs in a folder of its own with a single m.xml. That way the one problem the case
// provokes cannot mix with another case's problems.
TEST_F(HmiPluginsCheck, EachProblemIsNamedWithItsManifestLine)
{
    const std::string lib = CHECKED_PLUGIN_LIB;
    const std::string foreign = FOREIGN_PLUGIN_LIB;
    const std::vector<SCheckCase> cases = {
        {"not_well_formed",
         "<PluginManifest>\n  <Bundle path=\"" + lib + "\">\n    <Plugin exportedSymbolName=\"Checked\"\n</PluginManifest>\n",
         {"m.xml:3: Manifest ", "/m.xml is not well-formed XML (line 3: XML_ERROR_PARSING_ELEMENT); its plugins are "
                                "not loaded"}},
        {"no_root", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n",
         {"m.xml: Manifest ", "/m.xml has no root element; its plugins are not loaded"}},
        {"library_missing", manifest("nothere", plugin("Checked", "IChecked", "1.0.0.0")),
         {"m.xml:2: Did not find the specified bundle library file: libnothere.so"}},
        {"symbol_not_exported", manifest(lib, plugin("Missing", "IMissing", "1.0.0.0")),
         {"m.xml:3: Plugin IMissing of manifest ", "/m.xml not loaded from " + lib + ": the library exports no MissingStruct"}},
        {"foreign_compiler", manifest(foreign, plugin("Foreign", "IForeign", "1.0.0.0")),
         {"m.xml:3: Plugin IForeign of manifest ", "/m.xml not loaded from " + foreign + ": built by \"GCC, Version 4.4.2\", the host by"}},
        {"nobody_offers",
         manifest(lib, plugin("Checked", "IChecked", "1.0.0.0",
                              dependency("IHmiHostUnits", " type=\"hard\"") + dependency("INobody"))),
         {"m.xml:5: plugin IChecked: it needs INobody, which no plugin provides (soft dependency)"}},
        {"version_too_low",
         manifest(lib, plugin("Checked", "IChecked", "1.2.0.0") +
                           plugin("Other", "IOther", "1.0.0.0", dependency("IChecked", " minVersion=\"1.3.0.0\""))),
         {"m.xml:6: plugin IOther: it needs IChecked at version 1.3.0.0 or later, and 1.2.0.0 is registered (at ",
          "m.xml:3)"}},
        {"host_version_too_low",
         manifest(lib, plugin("Checked", "IChecked", "1.0.0.0", dependency("ICfgVaultService", " minVersion=\"2.0.0.0\""))),
         {"m.xml:4: plugin IChecked: it needs ICfgVaultService at version 2.0.0.0 or later, and 1.0.0.0 is registered "
          "(by the host)"}},
        {"cycle",
         manifest(lib, plugin("Checked", "IA", "1.0.0.0", dependency("IB", " type=\"hard\"")) +
                           plugin("Checked", "IB", "1.0.0.0", dependency("IC", " type=\"hard\"")) +
                           plugin("Checked", "IC", "1.0.0.0", dependency("IA", " type=\"hard\"")) +
                           plugin("Other", "ID", "1.0.0.0", dependency("IA", " type=\"hard\""))),
         {"m.xml:3: cycle of hard dependencies: IA -> IB -> IC -> IA; none of them can start (circular dependency)"}},
        {"offered_twice", manifest(lib, plugin("Checked", "IChecked", "1.0.0.0") + plugin("Other", "IChecked", "1.0.0.0")),
         {"m.xml:5: interface IChecked is offered again (first at ", "m.xml:3)"}},
        {"offered_by_host", manifest(lib, plugin("Checked", "IHmiHostUnits", "1.0.0.0")),
         {"m.xml:3: interface IHmiHostUnits is offered by the host already"}},
        {"no_version",
         manifest(lib, "    <Plugin exportedSymbolName=\"Checked\" implementedInterface=\"IChecked\">x</Plugin>\n"),
         {"m.xml:3: 'version' attribute is missing on node x"}},
        {"plugin_without_bundle",
         "<PluginManifest>\n  <Plugin exportedSymbolName=\"Checked\" version=\"1.0.0.0\"/>\n</PluginManifest>\n",
         {"m.xml:2: 'Plugin' node without enclosing bundle in file "}},
    };
    for (const SCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_dir.makeDirs(c.name);
        m_dir.write(std::string(c.name) + "/m.xml", c.content);
        const SRun r = runTool({"check", folder});
        // Exit code 1 means the check ran and found problems. The message also prints the whole
        // output on failure.
        EXPECT_EQ(r.rc, 1) << r.out;
        const std::vector<std::string> lines = problemLines(r.out);
        // A bundle library that is not there gets a second line from the loader
        // naming the folders it searched.
        const size_t nLines = std::string(c.name) == "library_missing" ? 2u : 1u;
        // ASSERT stops this case before lines[0] is read when nothing matched.
        ASSERT_EQ(lines.size(), nLines) << r.out;
        // The problem line must begin with the case's folder and a slash. This proves the manifest
        // is named by its full path.
        EXPECT_EQ(lines[0].compare(0, folder.size() + 1, folder + "/"), 0) << lines[0];
        for (const std::string& part : c.expected) {
            EXPECT_NE(lines[0].find(part), std::string::npos) << "missing: " << part << "\nin: " << lines[0];
        }
    }
}

TEST_F(HmiPluginsCheck, UnreadableManifestIsAProblemAndTheOthersAreStillChecked)
{
    const std::string folder = m_dir.makeDirs("unreadable");
    // a.xml is a symbolic link to a file that is never written, so reading it fails while the
    // folder listing still shows it.
    m_dir.link("unreadable/a.xml", m_dir.file("nowhere/a.xml"));
    m_dir.write("unreadable/b.xml", manifest(CHECKED_PLUGIN_LIB, plugin("Checked", "IChecked", "1.0.0.0",
                                                                         dependency("INobody"))));
    const SRun r = runTool({"check", folder});
    EXPECT_EQ(r.rc, 1);
    const std::vector<std::string> lines = problemLines(r.out);
    // The a.xml line comes before the b.xml line. The a.xml line has no line number because
    // nothing in that file could be read.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], folder + "/a.xml: Manifest " + folder + "/a.xml cannot be read; its plugins are not loaded");
    EXPECT_NE(lines[1].find("/b.xml:4: plugin IChecked: it needs INobody, which no plugin provides"), std::string::npos)
        << lines[1];
}

TEST_F(HmiPluginsCheck, SoundFolderAndHostListPassOrFailAsTold)
{
    const std::string folder = m_dir.makeDirs("sound");
    m_dir.write("sound/m.xml",
                manifest(CHECKED_PLUGIN_LIB,
                         plugin("Checked", "IChecked", "1.4.2.0", dependency("IHmiHostUnits", " type=\"hard\"")) +
                             plugin("Other", "IOther", "1.0.0.0",
                                    dependency("IChecked", " minVersion=\"1.4.0.0\" type=\"hard\""))));
    // Not a manifest (upper-case extension): never read.
    m_dir.write("sound/broken.XML", "<not");
    SRun r = runTool({"check", folder});
    EXPECT_EQ(r.rc, 0) << r.out;
    // "1 manifests" confirms that broken.XML was neither counted nor parsed.
    EXPECT_NE(r.out.find("2 plugins in 1 manifests, 0 problems"), std::string::npos) << r.out;
    // Without the host's interfaces the host dependency is nobody's.
    r = runTool({"check", "--host", "", folder});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("plugin IChecked: it needs IHmiHostUnits, which no plugin provides (hard dependency)"),
              std::string::npos)
        << r.out;
    // A comma-separated list gives the host these two interfaces again, so the folder passes.
    r = runTool({"check", "--host", "IFoo,IHmiHostUnits", folder});
    EXPECT_EQ(r.rc, 0) << r.out;
}

TEST_F(HmiPluginsCheck, BadArgumentsAndMissingFolder)
{
    // Exit code 2 covers all usage errors: no arguments, an unknown command, check without a
    // folder, and --svg given to list instead of graph.
    EXPECT_EQ(runTool({}).rc, 2);
    EXPECT_EQ(runTool({"frobnicate", m_dir.path()}).rc, 2);
    EXPECT_EQ(runTool({"check"}).rc, 2);
    EXPECT_EQ(runTool({"list", "--svg", "x.svg", m_dir.path()}).rc, 2);
    // Standard error goes to a file here so that the reason can be checked.
    const SRun r = runTool({"check", m_dir.file("missing")}, {}, m_dir.file("err"));
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(hmitest::readText(m_dir.file("err")).find("is not a directory"), std::string::npos);
}

#ifdef HMIPLUGINS_HAVE_SAMPLES

// The sample plugins' graph; "dot" renders it (scripts/plugin-graph.sh).
const char kSampleGraph[] =
    "digraph plugins {\n"
    "  rankdir=LR;\n"
    "  node [shape=box, fontname=\"Helvetica\", fillcolor=\"#e8f0fe\"];\n"
    "  edge [fontname=\"Helvetica\", fontsize=10];\n"
    "  \"SampleClock\" [label=\"ISampleClock\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SampleCounter\" [label=\"ISampleCounter\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SampleJournal\" [label=\"ISampleJournal\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SampleScreens\" [label=\"SampleScreens\\n0.0.0.0\", shape=box3d];\n"
    "  \"SampleHomeScreen\" [label=\"ISampleScreen\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SampleMediaScreen\" [label=\"ISampleScreen\\n1.0.0.0\", xlabel=\"autostart 200\", style=\"bold,filled\"];\n"
    "  \"SpeechDialogStateService\" [label=\"Speech::IDialogStateService\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SpeechCommandListService\" [label=\"Speech::ICommandListService\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SpeechNameService\" [label=\"Speech::INameService\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SpeechFramework\" [label=\"Speech::IFramework\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SpeechDialog\" [label=\"Speech::IDialog\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SpeechResourceManager\" [label=\"IHmiResourceManager\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SampleSpeechTurn\" [label=\"ISampleSpeechTurn\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SampleStreamEcho\" [label=\"ISampleStreamEcho\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SampleVariants\" [label=\"ISampleVariants\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"SampleWorker\" [label=\"ISampleWorker\\n1.0.0.0\", xlabel=\"autostart 0\", style=\"bold,filled\"];\n"
    "  \"host:IHmiHostUnits\" [label=\"IHmiHostUnits\\n(host)\", shape=ellipse, style=dashed];\n"
    "  \"host:ICfgVaultService\" [label=\"ICfgVaultService\\n(host)\", shape=ellipse, style=dashed];\n"
    "  \"host:IHmiVariantServer\" [label=\"IHmiVariantServer\\n(host)\", shape=ellipse, style=dashed];\n"
    "  \"SampleClock\" -> \"host:IHmiHostUnits\" [style=solid];\n"
    "  \"SampleCounter\" -> \"host:IHmiHostUnits\" [style=solid];\n"
    "  \"SampleCounter\" -> \"SampleClock\" [style=solid, label=\">= 1.0.0.0\"];\n"
    "  \"SampleCounter\" -> \"host:ICfgVaultService\" [style=dashed];\n"
    "  \"SampleJournal\" -> \"host:IHmiHostUnits\" [style=solid];\n"
    "  \"SampleHomeScreen\" -> \"SampleScreens\" [style=solid, label=\">= 1.0.0.0\"];\n"
    "  \"SampleMediaScreen\" -> \"SampleScreens\" [style=solid, label=\">= 1.0.0.0\"];\n"
    "  \"SpeechFramework\" -> \"SpeechDialogStateService\" [style=solid];\n"
    "  \"SampleSpeechTurn\" -> \"host:IHmiHostUnits\" [style=solid];\n"
    "  \"SampleSpeechTurn\" -> \"SpeechDialogStateService\" [style=solid];\n"
    "  \"SampleSpeechTurn\" -> \"SpeechNameService\" [style=solid];\n"
    "  \"SampleSpeechTurn\" -> \"SpeechDialog\" [style=solid];\n"
    "  \"SampleSpeechTurn\" -> \"SpeechResourceManager\" [style=solid];\n"
    "  \"SampleStreamEcho\" -> \"host:IHmiHostUnits\" [style=solid];\n"
    "  \"SampleVariants\" -> \"host:IHmiVariantServer\" [style=solid];\n"
    "  \"SampleWorker\" -> \"host:IHmiHostUnits\" [style=solid];\n"
    "}\n";

// The sample manifests give list, check and graph known output. kSampleGraph must match the graph
// output byte for byte. In it, solid edges are hard dependencies and dashed edges are soft ones
// (ICfgVaultService is listed as "soft"). Host interfaces are dashed ellipses named "host:...".
TEST(HmiPluginsSamples, ListCheckAndGraphOfTheSamplePlugins)
{
    SRun r = runTool({"list", SAMPLE_PLUGIN_DIR});
    ASSERT_EQ(r.rc, 0) << r.out;
    // The plain list shows one line per plugin and then its "needs" lines indented by two spaces.
    EXPECT_NE(r.out.find("ISampleCounter 1.0.0.0 symbol=SampleCounter autostart=0 library="), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  needs ISampleClock hard >= 1.0.0.0\n  needs ICfgVaultService soft\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("SampleScreens 0.0.0.0 symbol=SampleScreens bundle autostart=no"), std::string::npos) << r.out;
    r = runTool({"list", "--json", SAMPLE_PLUGIN_DIR});
    ASSERT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("\"symbol\":\"SampleMediaScreen\",\"bundle\":false,\"version\":\"1.0.0.0\""), std::string::npos) << r.out;

    // The two screens share their interface on purpose.
    r = runTool({"check", SAMPLE_PLUGIN_DIR});
    EXPECT_EQ(r.rc, 1);
    const std::vector<std::string> lines = problemLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_NE(lines[0].find("/screens.xml:11: interface ISampleScreen is offered again (first at "), std::string::npos) << r.out;
    // --shared names an interface that may be offered more than once, so the same folder now
    // passes.
    r = runTool({"check", "--shared", "ISampleScreen", SAMPLE_PLUGIN_DIR});
    EXPECT_EQ(r.rc, 0) << r.out;

    r = runTool({"graph", SAMPLE_PLUGIN_DIR});
    ASSERT_EQ(r.rc, 0);
    // Any change to the sample manifests or to the DOT layout needs kSampleGraph changed to match.
    EXPECT_EQ(r.out, std::string(kSampleGraph)) << r.out;
}

#endif

TEST_F(HmiPluginsCheck, SvgNeedsGraphvizAndNeverLeavesAHalfFile)
{
    const std::string folder = m_dir.makeDirs("svg");
    m_dir.write("svg/m.xml", manifest(CHECKED_PLUGIN_LIB, plugin("Checked", "IChecked", "1.0.0.0")));
    // write returns the file's path. The content "old" shows whether a failed render overwrote the
    // file.
    const std::string svg = m_dir.write("kept.svg", "old");
    // Without Graphviz: said so, exit 1, the old file untouched.
    SRun r = runTool({"graph", "--svg", svg, folder}, {"PATH=" + m_dir.file("empty-bin")}, m_dir.file("err"));
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(hmitest::readText(m_dir.file("err")).find("dot is not installed"), std::string::npos);
    EXPECT_EQ(hmitest::readText(svg), "old");

    bool haveDot = false;
    // Probes the usual folders for an executable dot. The later runs keep the test's own PATH,
    // because they pass no environment entries.
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        haveDot = haveDot || access((std::string(dir) + "/dot").c_str(), X_OK) == 0;
    }
    if (!haveDot) {
        GTEST_SKIP() << "Graphviz is not installed";
    }
    // An unusable place: exit 1, nothing left behind.
    r = runTool({"graph", "--svg", m_dir.file("no/such/dir/g.svg"), folder}, {}, m_dir.file("err2"));
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(hmitest::readText(m_dir.file("err2")).find("dot could not write"), std::string::npos);
    // Not even the first missing folder "no" may be left behind.
    EXPECT_FALSE(hmitest::exists(m_dir.file("no")));
    r = runTool({"graph", "--svg", svg, folder});
    EXPECT_EQ(r.rc, 0) << r.out;
    const std::string text = hmitest::readText(svg);
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("IChecked"), std::string::npos);
    // After a successful render, no file with the ".partial" suffix may remain next to the SVG.
    EXPECT_FALSE(hmitest::exists(svg + ".partial"));
}

} // namespace
