// Manifest scanning: library paths and platform directories, directory
// walks, broken entries and broken files, libraries that cannot be used.
#include "ModHostTestUtil.h"
#include "PluginFactoryRecord.h"
#include "XmlDynamicLibraryPluginProxy.h"
#include "HmiTextDistance.h"
#include "ManifestReport.h"
#include "ManifestVocabulary.h"
#include "XmlDynamicLibraryProxyLoader.h"
#include "XmlScanner.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

using namespace PluginFramework;
using mhtest::ManifestFixture;
using hmitest::CTestTempDir;

namespace {

// The test applies adjustPrefix and then adjustSuffix to each case. An existing extension such as
// ".dll" or ".dylib" is replaced by ".so", and "lib" is added only when the file name lacks it. In
// "a/b\\foo" the last '/' splits the path, so "b\\foo" counts as the file name and becomes
// "libb\\foo.so". "libbar" already has the prefix, so it only gains ".so".
TEST(LibraryPath, PrefixAndSuffixAdjustment)
{
    // in is the library path as a manifest writes it; out is the path expected after both
    // adjustments.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"foo", "libfoo.so"},
        {"libfoo.so", "libfoo.so"},
        {"foo.dll", "libfoo.so"},
        {"sub/foo", "sub/libfoo.so"},
        {"/abs/dir/foo.dylib", "/abs/dir/libfoo.so"},
        {"/foo", "/libfoo.so"},
        {"win\\foo.dll", "win/libfoo.so"}, // '\' separates when the path has no '/'
        {"a/b\\foo", "a/libb\\foo.so"},
        {"../plugins/foo", "../plugins/libfoo.so"},
        {"dir.d/foo", "dir.d/libfoo.so"},
        {"libbar", "libbar.so"},
    };
    for (const auto& c : cases) {
        // The case's input is streamed on failure so the failing row is named. The prefix is added
        // before the suffix is fixed.
        EXPECT_EQ(XmlScanner::adjustSuffix(XmlScanner::adjustPrefix(CHmiStringA(c.in))), CHmiStringA(c.out)) << c.in;
    }
    // Both a leading '/' and a drive-letter path count as absolute on this platform. A relative
    // path that contains separators does not.
    EXPECT_TRUE(XmlScanner::isAbsolute(CHmiStringA("/x")));
    EXPECT_TRUE(XmlScanner::isAbsolute(CHmiStringA("C:\\x")));
    EXPECT_FALSE(XmlScanner::isAbsolute(CHmiStringA("x/y")));
}

// Each case fills a fresh temporary directory with only the listed files and directories, next to
// a manifest m.xml. It then resolves "libfoo.so" against that manifest's directory.
TEST(LibraryPath, PlatformDirectoryFallback)
{
    // Where the library really is -> what the path resolves to (relative to
    // the manifest directory; "" = unresolved, the path stays as it was).
    // The architecture directory is the build target's (LINUX_X86_64,
    // LINUX_ARMV7L, ...).
    const std::string arch = std::string(XmlScanner::PLATFORM_ARCH_DIRECTORY) + "/libfoo.so";
    // files are created empty, since only their presence matters. dirs are created without
    // contents. expected is relative to the temporary directory, or "" when the name is expected
    // back unchanged.
    struct {
        std::vector<std::string> files;
        std::vector<std::string> dirs;
        std::string expected;
    } cases[] = {
        {{"libfoo.so"}, {}, "libfoo.so"},
        {{"LINUX/libfoo.so"}, {}, "LINUX/libfoo.so"},
        {{arch}, {}, arch},
        {{"libfoo.so", "LINUX/libfoo.so"}, {}, "libfoo.so"},
        // LINUX exists: the architecture directory is not tried.
        {{arch}, {"LINUX"}, ""},
        {{}, {}, ""},
    };
    // The case table hard-codes "LINUX" paths, so this assertion keeps the table and the scanner's
    // platform directory name in step.
    ASSERT_STREQ(XmlScanner::PLATFORM_DIRECTORY, "LINUX");
    for (const auto& c : cases) {
        // A new directory per case keeps a file from one case from satisfying the lookup of the
        // next.
        CTestTempDir dir{"modhost-test"};
        // The manifest's content is never read here; only its location serves as the base
        // directory.
        const std::string manifest = dir.write("m.xml", "<x/>");
        for (const auto& f : c.files) {
            dir.write(f, "");
        }
        for (const auto& d : c.dirs) {
            dir.makeDirs(d);
        }
        const CHmiStringA resolved =
            XmlScanner::getOsArchSpecificLibraryPath(CHmiStringA("libfoo.so"), CHmiStringA(manifest.c_str()));
        // An unresolved lookup returns the input as given, so "" maps to plain "libfoo.so".
        // Otherwise the relative expectation is turned into a full path inside the directory.
        const std::string expected = !c.expected.empty() ? dir.file(c.expected) : "libfoo.so";
        EXPECT_EQ(resolved.str(), expected) << c.expected;
    }
    // An absolute library path is returned untouched. A manifest path with no directory part also
    // leaves "libfoo.so" as it was.
    EXPECT_EQ(XmlScanner::getOsArchSpecificLibraryPath(CHmiStringA("/abs/libfoo.so"), CHmiStringA("/d/m.xml")),
              CHmiStringA("/abs/libfoo.so"));
    EXPECT_EQ(XmlScanner::getOsArchSpecificLibraryPath(CHmiStringA("libfoo.so"), CHmiStringA("m.xml")),
              CHmiStringA("libfoo.so"));
}

// The library exists only in the architecture subdirectory, as a link to the built test plugin
// library, and no LINUX directory exists. Loading therefore succeeds only if the scanner falls
// through to that directory.
TEST_F(ManifestFixture, LibraryFoundInPlatformSubdirectoryIsLoaded)
{
    CTestTempDir other{"modhost-test"};
    other.link(std::string(XmlScanner::PLATFORM_ARCH_DIRECTORY) + "/libmhtest_plugins.so", MHTEST_PLUGINS_LIB);
    other.write("m.xml", mhtest::bundleManifest(mhtest::plugin("Alpha", "IAlpha", "1.0.0")));
    // The false argument asks for a walk without subdirectories. Scanning only registers a proxy;
    // makeUsableSync below actually opens the library.
    XmlDynamicLibraryProxyLoader::load(other.path().c_str(), m_manager, false);
    ASSERT_NE(proxy("IAlpha"), nullptr);
    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IAlpha")), PluginOk);
    EXPECT_STREQ(mhtest::service(proxy("IAlpha"))->name(), "Alpha");
}

// Of the five top-level files only good.xml should register a plugin. UPPER.XML fails the
// lower-case extension rule, notes.xml.txt does not end in ".xml", and the other two fail to parse
// or are empty.
TEST_F(ManifestFixture, DirectoryWalkReadsOnlyLowerCaseXmlAndRecursesOnRequest)
{
    m_dir.write("good.xml", mhtest::bundleManifest(mhtest::plugin("Alpha", "IAlpha", "1.0.0")));
    m_dir.write("UPPER.XML", mhtest::bundleManifest(mhtest::plugin("Beta", "IBeta", "1.0.0")));
    m_dir.write("notes.xml.txt", mhtest::bundleManifest(mhtest::plugin("Delta", "IDelta", "1.0.0")));
    m_dir.write("broken.xml", "<PluginManifest><Bundle path=\"mhtest_plugins\"><Plugin ");
    m_dir.write("empty.xml", "");
    // The nested manifest names its library relative to itself.
    m_dir.link("sub/libmhtest_plugins.so", MHTEST_PLUGINS_LIB);
    m_dir.write("sub/inner.xml", mhtest::bundleManifest(mhtest::plugin("Gamma", "IGamma", "1.0.0")));

    // The capture is created before loading so that every message from the scan is recorded.
    CHmiDiagCapture capture;
    // The walk does not recurse, so sub/inner.xml is never read and IGamma stays absent.
    load(false);
    EXPECT_NE(proxy("IAlpha"), nullptr);
    EXPECT_EQ(proxy("IBeta"), nullptr);
    EXPECT_EQ(proxy("IDelta"), nullptr);
    EXPECT_EQ(proxy("IGamma"), nullptr);
    // Broken files are skipped, each reported once with its parser line.
    const std::vector<std::string> reported = capture.prints();
    // Exactly two messages means the wrongly named files are skipped silently rather than
    // reported.
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_TRUE(capture.printed("[ERROR] Manifest " + m_dir.path() +
                                "/broken.xml is not well-formed XML (line 1: XML_ERROR_PARSING_ELEMENT); its plugins "
                                "are not loaded"))
        << ::testing::PrintToString(reported);
    EXPECT_TRUE(capture.printed("[ERROR] Manifest " + m_dir.path() + "/empty.xml is empty; it describes no plugins"))
        << ::testing::PrintToString(reported);

    // A separate manager keeps the recursive walk's registrations apart from the first load.
    // Recursion adds IGamma, but the case rule still excludes UPPER.XML.
    PluginManager recursiveManager;
    XmlDynamicLibraryProxyLoader::load(m_dir.path().c_str(), recursiveManager, true);
    EXPECT_NE(recursiveManager.findRealProxy("IAlpha"), nullptr);
    EXPECT_NE(recursiveManager.findRealProxy("IGamma"), nullptr);
    EXPECT_EQ(recursiveManager.findRealProxy("IBeta"), nullptr);

    // A missing directory and a missing file are each reported as an error line; the capture from
    // above still records them.
    XmlDynamicLibraryProxyLoader::load((m_dir.path() + "/missing").c_str(), m_manager, true);
    EXPECT_TRUE(capture.printed("[ERROR] Given directory does not exist: " + m_dir.path() + "/missing"));
    XmlDynamicLibraryProxyLoader::loadFile((m_dir.path() + "/nope.xml").c_str(), m_manager);
    EXPECT_TRUE(capture.printed("[ERROR] Given file does not exist: " + m_dir.path() + "/nope.xml"));
}

// Nearly every element in this manifest carries one defect. Only the Alpha plugin inside the
// mhtest_plugins bundle survives, with the attributes and children that could be read.
TEST_F(ManifestFixture, BrokenEntriesAreReportedAndSkipped)
{
    const std::string file = m_dir.write("m.xml", R"(<Root>
  <Plugin exportedSymbolName="Alpha" version="1.0.0"/>
  <Bundle>nopath</Bundle>
  <Bundle path="mhtest_plugins">
    <Plugin implementedInterface="INoSymbol" version="1.0.0">nosym</Plugin>
    <Plugin exportedSymbolName="Beta" implementedInterface="INoVersion">nover</Plugin>
    <Plugin exportedSymbolName="Alpha" implementedInterface="IAlpha" version="2.1.0.rc" autostartDelay="15ms">
      <Dependency minVersion="1.0.0">noiface</Dependency>
      <Dependency requiredInterface="ISoft"/>
      <Dependency requiredInterface="IHard" minVersion="1.2.0" type="hard"/>
      <Dependency requiredInterface="IOdd" type="HARD"/>
      <MetaInformation value="v">nokey</MetaInformation>
      <MetaInformation key="k">novalue</MetaInformation>
      <MetaInformation key="color" value="red"/>
      <MetaInformation key="color" value="blue"/>
      <Nested><Dependency requiredInterface="IDeep"/></Nested>
      <Plugin exportedSymbolName="Gamma" implementedInterface="IInner" version="1.0.0"/>
    </Plugin>
  </Bundle>
  <Bundle path="nosuchlib">
    <Plugin exportedSymbolName="Delta" implementedInterface="ILost" version="1.0.0"/>
  </Bundle>
  <Plugin exportedSymbolName="Delta" implementedInterface="IAfterLost" version="1.0.0"/>
</Root>)");
    CHmiDiagCapture capture;
    load();
    // The two root-level Plugin elements, before and after the bundles, each give the "without
    // enclosing bundle" error. The missing library gives two lines, the short legacy one and a
    // fuller one naming both fallback folders; ILost inside it adds nothing further.
    const std::vector<std::string> expected = {
        // What is not read as written, before the elements are read.
        file + ":7: warning: autostartDelay=\"15ms\" on <Plugin> is not a whole number; it is read as 15",
        file + ":11: warning: type=\"HARD\" on <Dependency> is neither \"hard\" nor \"default\"; the dependency is soft",
        file + ":16: warning: unknown element <Nested> is ignored",
        file + ":17: warning: <Plugin> inside a <Plugin> is not read",
        "[ERROR] 'Plugin' node without enclosing bundle in file " + file,
        "[ERROR] 'path' attribute is missing on bundle node nopath",
        "[ERROR] 'exportedSymbolName' attribute is missing on plugin node nosym",
        "[ERROR] 'version' attribute is missing on node nover",
        "[ERROR] 'interface' attribute is missing on node noiface",
        "[ERROR] 'key' attribute is missing on node nokey",
        "[ERROR] 'value' attribute is missing on node novalue",
        "[ERROR] Did not find the specified bundle library file: libnosuchlib.so",
        "[ERROR] Manifest " + file + ": bundle library of path \"nosuchlib\" not found in " + m_dir.path() +
            " (nor in its LINUX or " + XmlScanner::PLATFORM_ARCH_DIRECTORY + " folder); the bundle's plugins are not loaded",
        "[ERROR] 'Plugin' node without enclosing bundle in file " + file,
    };
    EXPECT_EQ(capture.prints(), expected);

    PluginProxy* alpha = proxy("IAlpha");
    ASSERT_NE(alpha, nullptr);
    // The text qualifier of a four-part version is kept as written, and "15ms" yields 15 as the
    // warning announced.
    EXPECT_EQ(alpha->getVersion(), Version("2.1.0.rc"));
    EXPECT_EQ(alpha->getAutostartDelay(), 15);
    // With the key "color" given twice, the later value, "blue", is the one kept.
    EXPECT_STREQ(alpha->getMetaInformation("color"), "blue");
    // Three of the five Dependency elements are read, in order ISoft, IHard, IOdd. noiface has no
    // interface, and IDeep sits inside the ignored Nested element.
    ASSERT_EQ(alpha->getDependencies().getCount(), 3u);
    const PluginDependency* soft = alpha->getDependencies().getHead();
    EXPECT_STREQ(soft->getIdOrType(), "ISoft");
    EXPECT_FALSE(soft->isHardDependency());
    // A dependency without minVersion has a zero minimum version, so any version satisfies it.
    EXPECT_TRUE(soft->getMinVersion().isZero());
    // getNext returns the element at pos and advances it. The first call yields ISoft and is
    // discarded, the second yields IHard, and the third yields IOdd.
    HMI_POSITION pos = alpha->getDependencies().getHeadPosition();
    alpha->getDependencies().getNext(pos);
    const PluginDependency* hard = alpha->getDependencies().getNext(pos);
    EXPECT_TRUE(hard->isHardDependency());
    EXPECT_EQ(hard->getMinVersion(), Version("1.2.0"));
    EXPECT_FALSE(alpha->getDependencies().getNext(pos)->isHardDependency()); // "HARD" is not "hard"
    // "Alpha" is a symbol name, not an interface, so no proxy is filed under it.
    for (const char* absent : {"INoSymbol", "INoVersion", "IInner", "ILost", "IAfterLost", "Alpha"}) {
        EXPECT_EQ(proxy(absent), nullptr) << absent;
    }
}

// Each place the scanner passes over is named once, with the line and a hint
// when a known name is one edit away; what is loaded stays as before.
TEST_F(ManifestFixture, FindingsNameWhatIsNotReadAndLoadingStaysTheSame)
{
    const std::string file = m_dir.write("m.xml", R"(<Root xmlns:x="urn:free" anything="free">
  <Bundle path="mhtest_plugins" exportedSymbolNam="B">
    <Plugin exportedSymbolName="Alpha" implementedInterface="IAlpha" version="1.0.0.0" autoStartDelay="0">
      <Dependency requiredInterface="IA" type="hrad"/>
      <Dependancy requiredInterface="IB"/>
      <Dependency requiredInterface="IC" minVersion="v2"><Note/></Dependency>
      <MetaInformation key="unit" value="zero"/>
    </Plugin>
    <Dependency requiredInterface="ID"/>
    <Plugins>
      <Plugin exportedSymbolName="Alpha" implementedInterface="IBeta" version="1.0.0.0">
        <MetaInformation key="unit" value="155"/>
      </Plugin>
    </Plugins>
    <Plugin exportedSymbolName="Alpha" implementedInterface="IGamma" version="one" autostartDelay="-1">
      <MetaInformation key="unit" value="156"/>
      <MetaInformation key="unit" value="-1"/>
      <MetaInformation key="unit" value=""/>
      <MetaInformation key="units" value="x" Value="y"/>
    </Plugin>
  </Bundle>
</Root>)");
    // Passing the report as the last load argument collects the findings in it instead of printing
    // them.
    ManifestReport report(false);
    CHmiDiagCapture capture;
    XmlDynamicLibraryProxyLoader::load(m_dir.path().c_str(), m_manager, false, &report);
    // Each entry is a formatted finding with its leading file path removed. Hints appear when a
    // known name is one edit away: "hrad" against "hard", "Value" against "value". The key "units"
    // itself gets no finding, only its stray Value attribute.
    const std::vector<std::string> expected = {
        ":2: warning: unknown attribute exportedSymbolNam on <Bundle> is ignored (did you mean exportedSymbolName?)",
        ":3: warning: unknown attribute autoStartDelay on <Plugin> is ignored (did you mean autostartDelay?)",
        ":4: warning: type=\"hrad\" on <Dependency> is neither \"hard\" nor \"default\"; the dependency is soft (did "
        "you mean \"hard\"?)",
        ":5: warning: unknown element <Dependancy> is ignored (did you mean <Dependency>?)",
        ":6: warning: minVersion=\"v2\" on <Dependency> is not MAJOR.MINOR.PATCH.QUALIFIER; it is read as 0.0.0.0",
        ":6: warning: <Note> inside <Dependency> is not read",
        ":7: error: <MetaInformation key=\"unit\" value=\"zero\"> is not a unit index from 0 to 155; the plugin works "
        "on unit index 0",
        ":9: warning: <Dependency> is read only as a direct child of <Plugin> or of a <Bundle> with "
        "exportedSymbolName; it is ignored here",
        ":10: warning: unknown element <Plugins> is ignored (did you mean <Plugin>?); the elements inside it are "
        "still read",
        ":15: warning: version=\"one\" on <Plugin> is not MAJOR.MINOR.PATCH.QUALIFIER; it is read as 0.0.0.0",
        ":16: error: <MetaInformation key=\"unit\" value=\"156\"> is not a unit index from 0 to 155; the plugin works "
        "on unit index 0",
        ":17: error: <MetaInformation key=\"unit\" value=\"-1\"> is not a unit index from 0 to 155; the plugin works "
        "on unit index 0",
        ":18: error: <MetaInformation key=\"unit\" value=\"\"> is not a unit index from 0 to 155; the plugin works on "
        "unit index 0",
        ":19: warning: unknown attribute Value on <MetaInformation> is ignored (did you mean value?)",
    };
    std::vector<std::string> lines;
    for (const ManifestReport::SFinding& f : report.getFindings()) {
        EXPECT_EQ(f.file, file);
        // Cutting off file.size() characters assumes every formatted finding begins with the file
        // path; the check on f.file just above backs that up.
        lines.push_back(ManifestReport::format(f).substr(file.size()));
    }
    EXPECT_EQ(lines, expected);
    // Printed as they were found, each once (the report was made without echo:
    // the scanner prints nothing of its own for them).
    EXPECT_TRUE(capture.prints().empty()) << capture.prints().size();

    // Loading is what it was: the misspelt type is soft, the misspelt delay
    // no autostart, the misspelt element no dependency, the value as written.
    PluginProxy* alpha = proxy("IAlpha");
    ASSERT_NE(alpha, nullptr);
    // The misspelt autoStartDelay is ignored, so the delay keeps -1.
    EXPECT_EQ(alpha->getAutostartDelay(), -1);
    // ID under the Bundle and the misspelt Dependancy are not read. IC is kept despite its
    // unreadable minVersion.
    ASSERT_EQ(alpha->getDependencies().getCount(), 2u); // IA, IC (the bundle has no symbol it reads)
    EXPECT_FALSE(alpha->getDependencies().getHead()->isHardDependency());
    // A unit value that fails the index check is still stored exactly as written.
    EXPECT_STREQ(alpha->getMetaInformation("unit"), "zero");
    // IBeta sits inside the unknown Plugins element and is still registered.
    EXPECT_NE(proxy("IBeta"), nullptr);
    EXPECT_EQ(proxy("IGamma")->getVersion(), Version("0.0.0.0"));

    // Printed by a load without a report of its own.
    PluginManager other;
    CHmiDiagCapture printed;
    XmlDynamicLibraryProxyLoader::load(m_dir.path().c_str(), other, false);
    // Without a report, the same findings are printed in the same format, path included. The check
    // uses >= because other output may follow the findings.
    ASSERT_GE(printed.prints().size(), expected.size());
    EXPECT_EQ(printed.prints()[0], file + expected[0]);
}

// readUnitIndex accepts only plain decimal digits from 0 to 155, and leading zeros are allowed, so
// "007" gives 7. A trailing space, a plus sign, empty text, null and an overlong number are all
// rejected.
TEST(ManifestVocabularyTest, UnitIndexAndNearNames)
{
    struct {
        const char* value;
        bool ok;
        unsigned int index;
    } units[] = {{"0", true, 0},     {"155", true, 155}, {"007", true, 7},  {"156", false, 0}, {"zero", false, 0},
                 {"1 ", false, 0},   {"+1", false, 0},   {"", false, 0},    {nullptr, false, 0},
                 {"99999999999999999999", false, 0}};
    for (const auto& u : units) {
        // Seeding with 99 shows that a rejected value still sets the index, to 0.
        unsigned int index = 99;
        EXPECT_EQ(ManifestVocabulary::readUnitIndex(u.value, index), u.ok) << (u.value ? u.value : "null");
        EXPECT_EQ(index, u.index) << (u.value ? u.value : "null");
    }
    // A swapped pair of letters counts as one edit: "hrad" to "hard" is 1. The distance from an
    // empty string equals the other string's length, 3 for "abc".
    EXPECT_EQ(hmi_textDistance("hrad", "hard"), 1u);
    EXPECT_EQ(hmi_textDistance("autoStartDelay", "autostartDelay"), 1u);
    EXPECT_EQ(hmi_textDistance("Dependancy", "Dependency"), 1u);
    EXPECT_EQ(hmi_textDistance("", "abc"), 3u);
    EXPECT_EQ(hmi_textDistance("kitten", "sitting"), 3u);
    const char* const names[] = {"hard", "default"};
    // With 1 as the last argument, a name one edit away is returned. An exact match returns null,
    // and "soft" is too far from both names to give a hint.
    EXPECT_STREQ(hmi_closestText("hrad", names, 2, 1), "hard");
    EXPECT_EQ(hmi_closestText("hard", names, 2, 1), nullptr); // the name itself is no hint
    EXPECT_EQ(hmi_closestText("soft", names, 2, 1), nullptr);
}

// Libraries that cannot be used still have their plugins registered; the failure appears only when
// an instance is requested.
TEST_F(ManifestFixture, UnusableLibrariesAreRegisteredButRefusedAtLoad)
{
    // libforeign.so links to a library built by another compiler, and libgarbage.so is plain text
    // under a library name.
    m_dir.link("libforeign.so", MHTEST_OTHERCOMPILER_LIB);
    m_dir.write("libgarbage.so", "this is not a shared library");
    // The symbol looked up is exportedSymbolName plus "Struct": Nope becomes NopeStruct and Typed
    // becomes TypedStruct.
    m_dir.write("m.xml", R"(<Root>
  <Bundle path="foreign"><Plugin exportedSymbolName="Foreign" implementedInterface="IForeign" version="1.0.0"/></Bundle>
  <Bundle path="garbage"><Plugin exportedSymbolName="Alpha" implementedInterface="IGarbage" version="1.0.0"/></Bundle>
  <Bundle path="mhtest_plugins"><Plugin exportedSymbolName="Nope" implementedInterface="INope" version="1.0.0"/>
    <Plugin exportedSymbolName="Typed" implementedInterface="IMismatch" version="1.0.0"/>
    <Plugin exportedSymbolName="Typed" implementedInterface="ITestService" version="1.0.0"/></Bundle>
</Root>)");
    load();
    const std::string dir = m_dir.path();
    const std::string manifest = dir + "/m.xml";
    struct {
        const char* iface;
        std::vector<std::string> lines;
    } cases[] = {
        {"IForeign",
         {"[ERROR] compiler do not match", std::string("[ERROR] our compiler is ") + MODHOST_COMPILER_ID,
          "[ERROR] remote compiler is GCC, Version 4.4.2",
          "[ERROR] Plugin IForeign of manifest " + manifest + " not loaded from " + dir +
              "/libforeign.so: built by \"GCC, Version 4.4.2\", the host by \"" MODHOST_COMPILER_ID "\""}},
        {"IGarbage",
         {"[ERROR] Could not load file " + dir + "/libgarbage.so",
          "[ERROR] Plugin IGarbage of manifest " + manifest + " not loaded from " + dir +
              "/libgarbage.so: the loader refused it: " + dir + "/libgarbage.so: file too short"}},
        {"INope",
         {"[ERROR] Could not find plugin interface symbol NopeStruct in library " + dir + "/libmhtest_plugins.so",
          "[ERROR] Plugin INope of manifest " + manifest + " not loaded from " + dir +
              "/libmhtest_plugins.so: the library exports no NopeStruct (exportedSymbolName must be the first "
              "argument of MODHOST_EXPORT_PLUGIN)"}},
    };
    for (const auto& c : cases) {
        PluginProxy* p = proxy(c.iface);
        ASSERT_NE(p, nullptr) << c.iface;
        CHmiDiagCapture capture;
        void* var = nullptr;
        // A refused request leaves var null and the proxy Unloaded. Each case prints its legacy
        // lines followed by one summary line.
        EXPECT_EQ(m_manager.requestPluginInstanceSyncInternal(c.iface, &var, 0), PluginError) << c.iface;
        EXPECT_EQ(var, nullptr);
        EXPECT_EQ(p->getState(), Unloaded);
        EXPECT_EQ(capture.prints(), c.lines) << c.iface;
        // Asked again (a dependent starting, the autostart): refused without
        // trying the library again, and without a second report.
        CHmiDiagCapture again;
        EXPECT_EQ(m_manager.requestPluginInstanceSyncInternal(c.iface, &var, 0), PluginError) << c.iface;
        EXPECT_TRUE(again.prints().empty()) << c.iface << ::testing::PrintToString(again.prints());
    }
    // A class exported for ITestService, filed as IMismatch by its manifest:
    // loaded and started (lookups by the manifest's name find it), the
    // difference reported once, also across a restart; filed under its own
    // name, nothing is reported.
    {
        CHmiDiagCapture capture;
        void* var = nullptr;
        // Two start and stop rounds show that the interface difference is reported only once
        // across a restart.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(m_manager.makeUsableSync(*proxy("IMismatch")), PluginOk);
            EXPECT_EQ(m_manager.makeUnusableSync(*proxy("IMismatch")), PluginOk);
        }
        // The request under the class's own interface name finds an instance, and the instance is
        // released before the messages are compared.
        EXPECT_EQ(m_manager.requestPluginInstanceSyncInternal("ITestService", &var, 0), PluginOk);
        EXPECT_NE(var, nullptr);
        EXPECT_EQ(m_manager.releasePluginInstanceInternal(&var), PluginOk);
        const std::vector<std::string> expected = {
            "[ERROR] Plugin IMismatch of manifest " + manifest + " (library " + dir +
            "/libmhtest_plugins.so): implementedInterface \"IMismatch\" differs from the interface of its class, "
            "\"ITestService\" (TypedStruct); modhost::get<ITestService>() and the plugin's own metadata lookups will "
            "not find it"};
        // A single line covers both rounds and the request under ITestService.
        EXPECT_EQ(capture.prints(), expected);
    }
    // The foreign record names a compiler text that differs from ours.
    EXPECT_NE(std::string(MODHOST_COMPILER_ID), "GCC, Version 4.4.2");
}

TEST_F(ManifestFixture, ReloadReadsTheManifestAgainAndKeepsTheBundleDependency)
{
    // These attributes give the Bundle element a symbol, which makes every plugin in it depend on
    // "Bundle".
    const std::string bundle = " exportedSymbolName=\"Bundle\" implementedInterface=\"Bundle\"";
    m_dir.write("m.xml", mhtest::bundleManifest(mhtest::plugin("Alpha", "IAlpha", "1.0.0",
                                                                "<MetaInformation key=\"k\" value=\"old\"/>"),
                                                bundle));
    load();
    PluginProxy* alpha = proxy("IAlpha");
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->getDependencies().getCount(), 1u); // on the bundle
    // The new manifest is written under another name and then renamed over m.xml, so a reload
    // never reads a half-written file.
    m_dir.write("m.xml.new", mhtest::bundleManifest(mhtest::plugin("Alpha", "IAlpha", "1.4.2",
                                                                    "<MetaInformation key=\"k\" value=\"new\"/>" +
                                                                        mhtest::dependency("IBeta"),
                                                                    " autostartDelay=\"0\""),
                                                    bundle));
    boost::filesystem::rename(m_dir.file("m.xml.new"), m_dir.file("m.xml"));
    // The reload reads the manifest again and replaces the version, delay, metadata and
    // dependencies. The bundle dependency stays last and hard, after IBeta.
    EXPECT_TRUE(alpha->reloadMetaInformation());
    EXPECT_EQ(alpha->getVersion(), Version("1.4.2"));
    EXPECT_EQ(alpha->getAutostartDelay(), 0);
    EXPECT_STREQ(alpha->getMetaInformation("k"), "new");
    ASSERT_EQ(alpha->getDependencies().getCount(), 2u);
    EXPECT_STREQ(alpha->getDependencies().getTail()->getIdOrType(), "Bundle");
    EXPECT_TRUE(alpha->getDependencies().getTail()->isHardDependency());

    // When the manifest no longer parses, the reload returns false and the values read before are
    // kept.
    m_dir.write("m.xml", "<broken");
    EXPECT_FALSE(alpha->reloadMetaInformation());
    EXPECT_EQ(alpha->getVersion(), Version("1.4.2"));
}

} // namespace
