// One table of manifest mistakes, each run through both hmiplugins check and
// the host (hmihost --strict, two plugin folders): a provider plugin in folder
// a and a dependent in folder b, built like installed plugins (RUNPATH only
// $ORIGIN). Both must flag the same cases, in the same words, with the host's
// strict start failing (exit 4) exactly where the check finds problems.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every child process in both tests gets this timeout, passed as the last argument of run: 120000
// ms, two minutes per run.
const int kWaitMs = 120000;

// Holds one child's outcome: status stays -1 until run returns, and out receives the child's
// standard output (stderr goes to a file).
struct SRun {
    int status = -1;
    std::string out;
};

// Each search resumes just past the inserted text (at + to.size()), so a replacement that itself
// contains from is not rescanned. For example, replacing "><" with ">\n      <" in "<a/><b/>"
// gives one substitution, not a loop.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Splits on '\n' and drops the separators. Empty text gives no lines, a final newline adds no
// empty last line, and "a\n\nb" gives "a", "", "b".
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

const char kProviderAttributes[] = "exportedSymbolName=\"Origin\" implementedInterface=\"IOriginProbe\" "
                                   "version=\"1.2.0.0\" autostartDelay=\"0\"";
// The unit value "1" is the well-formed counterpart of the unit="zero" case.
const char kProviderChildren[] = "<MetaInformation key=\"unit\" value=\"1\"/>";
// A hard dependency on the provider's interface, so folder b's plugin needs folder a's.
const char kDependentChildren[] = "<Dependency requiredInterface=\"IOriginProbe\" minVersion=\"1.0.0.0\" type=\"hard\"/>";

// A manifest of one bundle with one plugin; the plugin element is line 3 and
// its children follow on lines 4, 5, ...
std::string manifest(const std::string& library, const std::string& attributes, const std::string& children)
{
    return "<PluginManifest>\n  <Bundle path=\"" + library + "\">\n    <Plugin " + attributes + ">\n      " +
           replaceAll(children, "><", ">\n      <") + "\n    </Plugin>\n  </Bundle>\n</PluginManifest>\n";
}

// With no arguments this yields the sound provider manifest. The "{lib}" placeholder stays literal
// until the test's expand step substitutes the real library path.
std::string provider(const std::string& attributes = kProviderAttributes,
                     const std::string& children = kProviderChildren, const std::string& library = "{lib}")
{
    return manifest(library, attributes, children);
}

// The dependent exports Other and implements IOtherProbe. The cycle case makes the provider depend
// hard on IOtherProbe, closing a loop between the two plugins.
std::string dependent(const std::string& children = kDependentChildren)
{
    return manifest("{lib}",
                    "exportedSymbolName=\"Other\" implementedInterface=\"IOtherProbe\" version=\"1.0.0.0\" "
                    "autostartDelay=\"0\"",
                    children);
}

// One row of the table: the manifest texts for the two folders, the expected exit statuses and the
// phrases both programs must print.
struct SCase {
    const char* what;
    std::string a; // folder a: a.xml
    std::string b; // folder b: b.xml
    bool bProblems; // hmiplugins exits 1 and hmihost --strict exits 4; else 0 and 0
    // each appears in the output of both ({a}, {b}: the folders, {lib}: the library)
    std::vector<std::string> both;
};

// Each case runs in a fresh temporary directory, so manifests, stores and error files from one
// case never reach the next.
TEST(ManifestCheck, HmipluginsCheckAndTheHostSayTheSame)
{
    // Real library paths that replace {lib} in manifests and expected phrases. The foreign library
    // feeds the other-compiler case directly, without a placeholder.
    const std::string lib = ORIGIN_PLUGIN_LIB;
    const std::string foreign = MHTEST_OTHERCOMPILER_LIB;
    const SCase cases[] = {
        {"sound pair, library found only through the process, two folders", provider(), dependent(), false, {}},
        {"type=\"hrad\"", provider(),
         dependent("<Dependency requiredInterface=\"IOriginProbe\" minVersion=\"1.0.0.0\" type=\"hrad\"/>"), true,
         {"{b}/b.xml:4: warning: type=\"hrad\" on <Dependency> is neither \"hard\" nor \"default\"; the dependency is "
          "soft (did you mean \"hard\"?)"}},
        {"autoStartDelay",
         provider("exportedSymbolName=\"Origin\" implementedInterface=\"IOriginProbe\" version=\"1.2.0.0\" "
                  "autoStartDelay=\"0\""),
         dependent(), true,
         {"{a}/a.xml:3: warning: unknown attribute autoStartDelay on <Plugin> is ignored (did you mean "
          "autostartDelay?)"}},
        {"<Dependancy>", provider(), dependent("<Dependancy requiredInterface=\"IOriginProbe\" type=\"hard\"/>"), true,
         {"{b}/b.xml:4: warning: unknown element <Dependancy> is ignored (did you mean <Dependency>?)"}},
        {"unit=\"zero\"", provider(kProviderAttributes, "<MetaInformation key=\"unit\" value=\"zero\"/>"), dependent(),
         true,
         {"{a}/a.xml:4: error: <MetaInformation key=\"unit\" value=\"zero\"> is not a unit index from 0 to 155; the "
          "plugin works on unit index 0"}},
        {"implementedInterface that is not the class's interface",
         provider("exportedSymbolName=\"Origin\" implementedInterface=\"IOrigin\" version=\"1.2.0.0\" "
                  "autostartDelay=\"0\""),
         dependent("<Dependency requiredInterface=\"IOrigin\" type=\"hard\"/>"), true,
         {"Plugin IOrigin of manifest {a}/a.xml (library {lib}): implementedInterface \"IOrigin\" differs from the "
          "interface of its class, \"IOriginProbe\" (OriginStruct); modhost::get<IOriginProbe>() and the plugin's "
          "own metadata lookups will not find it"}},
        {"exportedSymbolName the library does not export",
         provider("exportedSymbolName=\"Origni\" implementedInterface=\"IOriginProbe\" version=\"1.2.0.0\" "
                  "autostartDelay=\"0\""),
         dependent(), true,
         {"Plugin IOriginProbe of manifest {a}/a.xml not loaded from {lib}: the library exports no OrigniStruct"}},
        {"library of another compiler",
         provider("exportedSymbolName=\"Foreign\" implementedInterface=\"IOriginProbe\" version=\"1.2.0.0\" "
                  "autostartDelay=\"0\"",
                  kProviderChildren, foreign),
         dependent(), true,
         {"Plugin IOriginProbe of manifest {a}/a.xml not loaded from " + foreign + ": built by \"GCC, Version 4.4.2\""}},
        {"bundle path that is not there", provider(kProviderAttributes, kProviderChildren, "{a}/nosuch"), dependent(),
         true,
         {"Did not find the specified bundle library file: {a}/libnosuch.so",
          "it needs IOriginProbe, which no plugin provides"}},
        {"manifest that is not well-formed", "<PluginManifest>\n  <Bundle path=\"{lib}\">\n    <Plugin\n</PluginManifest>\n",
         dependent(), true,
         {"Manifest {a}/a.xml is not well-formed XML (line 3: XML_ERROR_PARSING_ELEMENT); its plugins are not loaded",
          "it needs IOriginProbe, which no plugin provides"}},
        {"dependency nobody provides", provider(),
         dependent(std::string(kDependentChildren) + "<Dependency requiredInterface=\"INothing\"/>"), true,
         {"it needs INothing, which no plugin provides"}},
        {"version too low", provider(),
         dependent("<Dependency requiredInterface=\"IOriginProbe\" minVersion=\"1.3.0.0\" type=\"hard\"/>"), true,
         {"it needs IOriginProbe at version 1.3.0.0 or later, and 1.2.0.0 is registered"}},
        {"cycle of hard dependencies",
         provider(kProviderAttributes, "<Dependency requiredInterface=\"IOtherProbe\" type=\"hard\"/>"), dependent(),
         true, {"circular dependency"}},
    };
    // Every case runs both programs on identical folders, then compares exit statuses, expected
    // phrases and the tool's finding lines against the host's output.
    for (const SCase& c : cases) {
        // Tags any failure inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        hmitest::CTestTempDir dir("mfcheck");
        const std::string a = dir.makeDirs("a");
        const std::string b = dir.makeDirs("b");
        // {lib} is replaced first, then {a} and {b}. A bundle path such as "{a}/nosuch" therefore
        // still gets its folder expanded.
        auto expand = [&](const std::string& text) {
            return replaceAll(replaceAll(replaceAll(text, "{lib}", lib), "{a}", a), "{b}", b);
        };
        dir.write("a/a.xml", expand(c.a));
        dir.write("b/b.xml", expand(c.b));

        SRun tool;
        hmitest::SChildOptions toolOptions;
        toolOptions.stderrFile = dir.file("tool.err");
        // The check tool gets both folders. Its stdout is captured for comparison, and its stderr
        // only joins the failure text.
        tool.status = hmitest::CTestChildProcess::run({HMIPLUGINS_EXE, "check", a, b}, toolOptions, &tool.out, kWaitMs);

        SRun host;
        hmitest::SChildOptions hostOptions;
        hostOptions.stderrFile = dir.file("host.err");
        // The host runs in strict mode with the same two folders in the same order, an agent
        // socket path nothing was started for, two units and a one-second run time.
        host.status = hmitest::CTestChildProcess::run({HMIHOST_EXE, "--store", dir.file("data/registry"), "--agent",
                                                       dir.file("no-agent.sock"), "--units", "2", "--plugins", a,
                                                       "--plugins", b, "--strict", "--run-time", "1"},
                                                      hostOptions, &host.out, kWaitMs);
        // Both outputs are concatenated so a failing expectation shows everything either program
        // printed.
        const std::string both = "\n--- hmiplugins:\n" + tool.out + hmitest::readText(dir.file("tool.err")) +
                                 "\n--- hmihost:\n" + host.out + hmitest::readText(dir.file("host.err"));

        // bProblems selects the exit codes: 1 and 4 when problems are expected, 0 and 0 otherwise.
        EXPECT_EQ(tool.status, c.bProblems ? 1 : 0) << both;
        EXPECT_EQ(host.status, c.bProblems ? 4 : 0) << both;
        // Only the sound case is checked for the success summaries: two plugins found by the tool
        // and both running in the host.
        if (!c.bProblems) {
            EXPECT_NE(tool.out.find("2 plugins in 2 manifests, 0 problems"), std::string::npos) << both;
            EXPECT_NE(host.out.find("started: 2 of 2 plugins running"), std::string::npos) << both;
        }
        // Phrases are expanded like the manifests, so {a}, {b} and {lib} match the real paths
        // printed.
        for (const std::string& phrase : c.both) {
            const std::string text = expand(phrase);
            EXPECT_NE(tool.out.find(text), std::string::npos) << "hmiplugins does not say: " << text << both;
            EXPECT_NE(host.out.find(text), std::string::npos) << "hmihost does not say: " << text << both;
        }
        // The manifest findings are the same lines in both.
        for (const std::string& line : linesOf(tool.out)) {
            // Any warning or error line the tool prints must also end a line in the host's output.
            // Appending "\n" keeps a shorter prefix of a longer host line from matching.
            if (line.find(": warning: ") != std::string::npos || line.find(": error: ") != std::string::npos) {
                EXPECT_NE(host.out.find(line + "\n"), std::string::npos) << "hmihost does not say: " << line << both;
            }
        }
        // Even where the host fails to start, its output must not report an assertion failure.
        EXPECT_EQ(host.out.find("ASSERTION FAILED"), std::string::npos) << both;
    }
}

// The same check as a JSON object for scripts.
TEST(ManifestCheck, CheckWritesJsonForScripts)
{
    // A single folder with the unit="zero" mistake yields exactly one error finding.
    hmitest::CTestTempDir dir("mfjson");
    const std::string a = dir.makeDirs("a");
    dir.write("a/a.xml", replaceAll(provider(kProviderAttributes, "<MetaInformation key=\"unit\" value=\"zero\"/>"),
                                    "{lib}", ORIGIN_PLUGIN_LIB));
    std::string out;
    hmitest::SChildOptions options;
    options.stderrFile = dir.file("err");
    // The --json flag switches the check tool to one JSON object on stdout. A finding still gives
    // exit status 1.
    const int status = hmitest::CTestChildProcess::run({HMIPLUGINS_EXE, "check", "--json", a}, options, &out, kWaitMs);
    EXPECT_EQ(status, 1) << out;
    // The whole output is compared byte for byte: counts first, then each problem's file, line,
    // severity and text. The text's quotes appear escaped as \" inside the JSON string.
    EXPECT_EQ(out, "{\"plugins\":1,\"manifests\":1,\"problems\":[{\"file\":\"" + a + "/a.xml\",\"line\":4,"
                   "\"severity\":\"error\",\"text\":\"<MetaInformation key=\\\"unit\\\" value=\\\"zero\\\"> is not a "
                   "unit index from 0 to 155; the plugin works on unit index 0\"}]}\n");
}

} // namespace
