// The installed framework as an outside project sees it: the layout of the
// install, the CMake package with the external application built against
// it, pkg-config builds, and the Debian packages.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using hmitest::CTestChildProcess;

const std::string kLibDir = SDK_LIBDIR;

// Quotes a word for /bin/sh.
std::string q(const std::string& word)
{
    std::string out = "'";
    for (char c : word) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a shell command line; its exit code, output and error output in *pOut.
int sh(const std::string& command, std::string* pOut = nullptr, int timeoutMs = CTestChildProcess::kWaitMs)
{
    return CTestChildProcess::run({"/bin/sh", "-c", command + " 2>&1"}, hmitest::SChildOptions(), pOut, timeoutMs);
}

// Packaging runs dpkg-shlibdeps over every binary: slow on a loaded machine.
const int kPackageWaitMs = 280000;

// One install of this build for every test of the suite: installing is the
// slow part, and what is checked only reads it.
class SdkInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pDir = new hmitest::CTestTempDir("sdk");
        s_prefix = s_pDir->file("prefix");
        s_installRc = sh(q(SDK_CMAKE) + " --install " + q(SDK_BUILD_DIR) + " --prefix " + q(s_prefix), &s_installLog);
    }
    static void TearDownTestSuite()
    {
        delete s_pDir;
        s_pDir = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_installRc, 0) << s_installLog; }

    static std::string prefixed(const std::string& relative) { return s_prefix + "/" + relative; }

    // Extra flags a sanitizer build's consumers need (the installed libraries
    // are instrumented).
    static std::string sanitizeArgs()
    {
        const std::string flags = SDK_SANITIZE_FLAGS;
        if (flags.empty()) {
            return "";
        }
        return " " + q("-DCMAKE_CXX_FLAGS=" + flags) + " " + q("-DCMAKE_EXE_LINKER_FLAGS=" + flags) + " " +
               q("-DCMAKE_MODULE_LINKER_FLAGS=" + flags);
    }

    // The command that configures the project in 'src' into 'bin' against the
    // installed prefix, with the framework's compiler and build type.
    static std::string configureCommand(const std::string& src, const std::string& bin,
                                        const std::string& extra = std::string())
    {
        return q(SDK_CMAKE) + " -S " + q(src) + " -B " + q(bin) + " -DCMAKE_BUILD_TYPE=" SDK_BUILD_TYPE +
               " -DCMAKE_CXX_COMPILER=" + q(SDK_CXX) + extra + " -DCMAKE_PREFIX_PATH=" + q(s_prefix) +
               sanitizeArgs();
    }

    static hmitest::CTestTempDir* s_pDir;
    static std::string s_prefix;
    static int s_installRc;
    static std::string s_installLog;
};

hmitest::CTestTempDir* SdkInstall::s_pDir = nullptr;
std::string SdkInstall::s_prefix;
int SdkInstall::s_installRc = -1;
std::string SdkInstall::s_installLog;

TEST_F(SdkInstall, PutsEveryPartInItsPlace)
{
    // Libraries under their versioned names, headers per library (the two
    // Version.h of modhost and evloop stay apart), package and pkg-config
    // files, tools, sample plugins with their manifests.
    const char* const expected[] = {
        "/libfoundry.so.1", "/libfoundry.so", "/libqtxapi.so.1", "/libmodhost.so.1",
        "/cmake/HmiFramework/HmiFrameworkConfig.cmake", "/cmake/HmiFramework/HmiFrameworkConfigVersion.cmake",
        "/cmake/HmiFramework/HmiFrameworkTargets.cmake", "/pkgconfig/hmi-foundry.pc", "/pkgconfig/hmi-modhost.pc",
        "/cmake/HmiFramework/HmiPlugin.cmake",
    };
    for (const char* path : expected) {
        EXPECT_TRUE(hmitest::exists(prefixed(kLibDir + path))) << path;
    }
    for (const char* path : {"include/hmi/foundry/HmiAssert.h", "include/hmi/qtxapi/QTX_tracesite.h",
                             "include/hmi/modhost/Version.h", "include/hmi/modhost/PluginFactoryRecord.h"}) {
        EXPECT_TRUE(hmitest::exists(prefixed(path))) << path;
    }
    if (hmitest::exists(std::string(SDK_BUILD_DIR) + "/lib/libevloop.so")) {
        EXPECT_TRUE(hmitest::exists(prefixed("include/hmi/evloop/Version.h")));
        EXPECT_NE(hmitest::readText(prefixed("include/hmi/evloop/Version.h")),
                  hmitest::readText(prefixed("include/hmi/modhost/Version.h")));
    }
    if (hmitest::exists(std::string(SDK_BUILD_DIR) + "/bin/qtxagent")) {
        EXPECT_TRUE(hmitest::exists(prefixed("bin/qtxagent")));
    }
    if (hmitest::exists(std::string(SDK_BUILD_DIR) + "/bin/hmihost")) {
        // Unit-bound plugins built against the install need the host's headers.
        EXPECT_TRUE(hmitest::exists(prefixed("include/hmi/hmihost/CHmiUnitBoundPlugin.h")));
        EXPECT_TRUE(hmitest::exists(prefixed("bin/hmihost")));
        // The host kit, for hosts of one's own.
        EXPECT_TRUE(hmitest::exists(prefixed(kLibDir + "/libhmihostkit.a")));
        EXPECT_TRUE(hmitest::exists(prefixed("include/hmi/hmihost/CHostUnitPool.h")));
    }
    if (hmitest::exists(std::string(SDK_BUILD_DIR) + "/plugins/clock.xml")) {
        EXPECT_TRUE(hmitest::exists(prefixed(kLibDir + "/hmiframework/plugins/clock.xml")));
        EXPECT_TRUE(hmitest::exists(prefixed(kLibDir + "/hmiframework/plugins/libhmiclock.so")));
    }
    if (hmitest::exists(std::string(SDK_BUILD_DIR) + "/plugins/speech.xml")) {
        // The speech stand-in reads its data files next to itself.
        EXPECT_TRUE(hmitest::exists(prefixed(kLibDir + "/hmiframework/plugins/speech_texts.txt")));
    }
    // Nothing of the tests or of the build's own helpers is installed.
    std::string listing;
    ASSERT_EQ(sh("cd " + q(s_prefix) + " && find . -type f", &listing), 0);
    for (const char* absent : {"_tests", "hmitestsupport", "hmitoolsupport", ".cpp"}) {
        EXPECT_EQ(listing.find(absent), std::string::npos) << absent << " in\n" << listing;
    }

    // Every installed program answers --version.
    std::string programs;
    ASSERT_EQ(sh("ls " + q(prefixed("bin")), &programs), 0);
    for (size_t at = 0, end = 0; (end = programs.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string name = programs.substr(at, end - at);
        std::string out;
        EXPECT_EQ(sh(q(prefixed("bin/" + name)) + " --version", &out), 0) << name << ": " << out;
        EXPECT_NE(out.find(name + " " SDK_VERSION "\n"), std::string::npos) << name << ": " << out;
    }

    // The SONAME carries the major version; an installed tool finds its
    // libraries from where it lies.
    std::string dyn;
    ASSERT_EQ(sh("objdump -p " + q(prefixed(kLibDir + "/libmodhost.so.1")), &dyn), 0);
    EXPECT_NE(dyn.find("SONAME               libmodhost.so.1"), std::string::npos) << dyn;
    EXPECT_NE(dyn.find("NEEDED               libfoundry.so.1"), std::string::npos) << dyn;
    if (hmitest::exists(prefixed("bin/hmiversion")) && std::string(SDK_SANITIZE_FLAGS).empty()) {
        std::string out;
        EXPECT_EQ(sh("env -u LD_LIBRARY_PATH " + q(prefixed("bin/hmiversion")) + " --help", &out), 0) << out;
    }
}

TEST_F(SdkInstall, ExternalApplicationBuildsAgainstThePackageAndRuns)
{
    // A copy of the application outside the source tree, so that nothing can
    // reach into the tree by a relative path.
    hmitest::CTestTempDir work("sdkapp");
    const std::string src = work.file("src");
    const std::string bin = work.file("build");
    ASSERT_EQ(sh("cp -r " + q(SDK_APP_DIR) + " " + q(src) + " && rm -rf " + q(src + "/tests")), 0);

    std::string out;
    ASSERT_EQ(sh(configureCommand(src, bin, " -DCMAKE_EXPORT_COMPILE_COMMANDS=ON"), &out), 0) << out;
    ASSERT_EQ(sh(q(SDK_CMAKE) + " --build " + q(bin) + " -j2", &out), 0) << out;
    // Headers come from the install, never from the source tree.
    const std::string commands = hmitest::readText(bin + "/compile_commands.json");
    EXPECT_NE(commands.find(s_prefix + "/include/hmi/modhost"), std::string::npos) << commands;
    EXPECT_EQ(commands.find(std::string(SDK_SOURCE_DIR) + "/framework"), std::string::npos) << commands;

    struct {
        std::vector<std::string> args;
        int rc;
        const char* output;
    } cases[] = {
        {{bin + "/greethost", bin + "/plugins", "Car"}, 0, "Hello, Car! (started 1 time)"},
        {{bin + "/greethost", bin + "/plugins"}, 0, "Hello, World!"},
        // The unit-bound plugin runs on the host kit's second unit.
        {{bin + "/greethost", bin + "/plugins"}, 0, "greetunit: on unit 101\n"},
        {{bin + "/greethost", work.file("no-plugins")}, 1, "no IGreeter plugin"},
    };
    for (const auto& c : cases) {
        std::string command = "env -u LD_LIBRARY_PATH";
        for (const auto& a : c.args) {
            command += " " + q(a);
        }
        EXPECT_EQ(sh(command, &out), c.rc) << command << "\n" << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << command << "\n" << out;
    }

    // Installed (hmi_install_plugin), the application runs from its own prefix.
    const std::string app = work.file("app");
    ASSERT_EQ(sh(q(SDK_CMAKE) + " --install " + q(bin) + " --prefix " + q(app), &out), 0) << out;
    const std::string appPlugins = app + "/" + kLibDir + "/hmiframework/plugins";
    for (const char* file : {"libgreeter.so", "greeter.xml", "libgreetunit.so", "greetunit.xml"}) {
        EXPECT_TRUE(hmitest::exists(appPlugins + "/" + file)) << file;
    }
    EXPECT_EQ(sh("env -u LD_LIBRARY_PATH " + q(app + "/bin/greethost") + " " + q(appPlugins) + " Car", &out), 0)
        << out;
    EXPECT_NE(out.find("Hello, Car!"), std::string::npos) << out;
    EXPECT_NE(out.find("greetunit: on unit 101\n"), std::string::npos) << out;

    // A library the installation does not hold is a clear configure error.
    hmitest::CTestTempDir probe("sdkprobe");
    probe.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(p LANGUAGES CXX)\n"
                                  "find_package(HmiFramework CONFIG REQUIRED COMPONENTS foundry nosuchlib)\n");
    EXPECT_NE(sh(q(SDK_CMAKE) + " -S " + q(probe.path()) + " -B " + q(probe.file("b")) +
                     " -DCMAKE_PREFIX_PATH=" + q(s_prefix) + " -DCMAKE_CXX_COMPILER=" + q(SDK_CXX),
                 &out),
              0);
    EXPECT_NE(out.find("nosuchlib"), std::string::npos) << out;
}

TEST_F(SdkInstall, InstalledHostRunsTheSamplesAndAPluginProjectInstalledBesideThem)
{
    if (!hmitest::exists(prefixed("bin/hmihost"))) {
        GTEST_SKIP() << "this build has no hmihost";
    }
    hmitest::CTestTempDir work("sdkhost");
    const std::string pluginDir = prefixed(kLibDir + "/hmiframework/plugins");
    // Without --plugins the installed host loads the installed plugin folder,
    // found from where the program lies, and says so.
    const std::string host = "env -u LD_LIBRARY_PATH " + q(prefixed("bin/hmihost")) + " --agent " +
                             q(work.file("no-agent.sock")) + " --store " + q(work.file("data/registry"));
    std::string out;
    EXPECT_EQ(sh(host + " --run-time 1", &out), 0) << out;
    EXPECT_NE(out.find("hmihost: loading plugins from " + pluginDir + "\n"), std::string::npos) << out;
    unsigned int nRunning = 0, nAll = 0;
    const size_t at = out.find("started: ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(sscanf(out.c_str() + at, "started: %u of %u plugins running", &nRunning, &nAll), 2) << out;
    EXPECT_GT(nAll, 0u) << out;
    EXPECT_GT(nRunning, 0u) << out;

    // A plugin project (two unit-bound plugins and their event library)
    // built against the package and installed into the same prefix with
    // hmi_install_plugin: everything lands in the plugin folder, and the
    // installed host runs it by default.
    const std::string src = work.file("src");
    const std::string bin = work.file("build");
    ASSERT_EQ(sh("cp -r " + q(SDK_OUTOFTREE_DIR) + " " + q(src)), 0);
    ASSERT_EQ(sh(configureCommand(src, bin), &out), 0) << out;
    ASSERT_EQ(sh(q(SDK_CMAKE) + " --build " + q(bin) + " -j2", &out), 0) << out;
    ASSERT_EQ(sh(q(SDK_CMAKE) + " --install " + q(bin) + " --prefix " + q(s_prefix), &out), 0) << out;
    for (const char* file : {"libthermometer.so", "thermometer.xml", "libthermodisplay.so", "display.xml",
                             "libthermoevents.so"}) {
        EXPECT_TRUE(hmitest::exists(pluginDir + "/" + file)) << file;
    }
    EXPECT_EQ(sh(host + " --run-time 3", &out), 0) << out;
    EXPECT_NE(out.find("thermometer: on unit 101 (index 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("display: -10 tenths of a degree"), std::string::npos) << out;
    EXPECT_EQ(out.find("not started: its library did not load"), std::string::npos) << out;
}

// One program linked against every library of the install, with the headers
// of the same name in two libraries side by side; nothing of the tree's own
// build functions and no system folder as an include folder.
TEST_F(SdkInstall, EveryLibraryLinksIntoOneProgramWithoutTraps)
{
    hmitest::CTestTempDir work("sdkall");
    work.write("CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.16)\nproject(allparts LANGUAGES CXX)\n"
               "set(CMAKE_CXX_STANDARD 17)\n"
               "find_package(HmiFramework 1 CONFIG REQUIRED)\n"
               "foreach(_f IN ITEMS hmi_add_library hmi_add_test hmi_install_library)\n"
               "  if(COMMAND ${_f})\n    message(SEND_ERROR \"leaked function ${_f}\")\n  endif()\nendforeach()\n"
               "add_executable(allparts main.cpp)\n"
               "target_link_options(allparts PRIVATE LINKER:--no-as-needed)\n"
               "foreach(_l IN LISTS HmiFramework_LIBRARIES)\n"
               "  target_link_libraries(allparts PRIVATE Hmi::${_l})\n"
               "  get_target_property(_dirs Hmi::${_l} INTERFACE_INCLUDE_DIRECTORIES)\n"
               "  if(\"/usr/include\" IN_LIST _dirs)\n"
               "    message(SEND_ERROR \"Hmi::${_l} exports /usr/include\")\n  endif()\nendforeach()\n"
               "message(STATUS \"libraries: ${HmiFramework_LIBRARIES}\")\n");
    work.write("main.cpp", "#include <modhost/Version.h>\n#include <evloop/Version.h>\n#include <cstdio>\n"
                           "int main()\n{\n    const PluginFramework::Version plugin(\"1.2.3.x\");\n"
                           "    const _VersionStruct framework = getVersionFramework();\n"
                           "    std::printf(\"plugin %s, framework %s\\n\", plugin.toString().c_str(),\n"
                           "                framework.szLabel != nullptr ? \"labelled\" : \"unlabelled\");\n"
                           "    return 0;\n}\n");
    std::string out;
    ASSERT_EQ(sh(configureCommand(work.path(), work.file("b")), &out), 0) << out;
    // The same compiler: no warning about it.
    EXPECT_EQ(out.find("another compiler release"), std::string::npos) << out;
    for (const char* library : {"foundry", "qtxapi", "modhost"}) {
        EXPECT_NE(out.find(library), std::string::npos) << library << " in\n" << out;
    }
    if (hmitest::exists(std::string(SDK_BUILD_DIR) + "/lib/libvoxdefs.so")) {
        EXPECT_NE(out.find("voxdefs"), std::string::npos) << out;
    }
    ASSERT_EQ(sh(q(SDK_CMAKE) + " --build " + q(work.file("b")), &out), 0) << out;
    std::string needed;
    ASSERT_EQ(sh("objdump -p " + q(work.file("b/allparts")), &needed), 0);
    ASSERT_EQ(sh("env -u LD_LIBRARY_PATH " + q(work.file("b/allparts")), &out), 0) << out;
    EXPECT_NE(out.find("plugin 1.2.3.x, framework labelled"), std::string::npos) << out;
    EXPECT_NE(needed.find("libevloop.so.1"), std::string::npos) << needed;
}

// Service interfaces come with header-only targets (Hmi::<name>_api): a
// project compiles against them without linking the library that implements
// the service, voxdefs' interfaces (on carcfg's IHmiService) build from the
// package and from pkg-config alike, and no library's folder holds copies of
// another library's headers.
TEST_F(SdkInstall, ServiceInterfacesComeWithHeaderOnlyTargets)
{
    for (const char* lib : {"carcfg", "cfgvault", "voxdefs"}) {
        if (!hmitest::exists(std::string(SDK_BUILD_DIR) + "/lib/lib" + lib + ".so")) {
            GTEST_SKIP() << "this build has no lib" << lib;
        }
    }
    EXPECT_TRUE(hmitest::exists(prefixed("include/hmi/carcfg/IHmiService.h")));
    EXPECT_FALSE(hmitest::exists(prefixed("include/hmi/voxdefs/IHmiService.h")));
    EXPECT_FALSE(hmitest::exists(prefixed("include/hmi/voxdefs/IHmiVariantServer.h")));

    hmitest::CTestTempDir work("sdkapi");
    work.write("CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.16)\nproject(services LANGUAGES CXX)\n"
               "set(CMAKE_CXX_STANDARD 17)\n"
               "find_package(HmiFramework 1 CONFIG REQUIRED)\n"
               "foreach(_l IN LISTS HmiFramework_LIBRARIES)\n"
               "  if(_l MATCHES \"_api$\")\n    message(SEND_ERROR \"${_l} listed as a library\")\n  endif()\n"
               "endforeach()\n"
               "add_executable(services main.cpp)\n"
               "target_link_options(services PRIVATE LINKER:--no-as-needed)\n"
               "target_link_libraries(services PRIVATE Hmi::carcfg_api Hmi::cfgvault_api Hmi::voxdefs)\n");
    work.write("main.cpp", "#include \"ICfgVaultService.h\"\n#include \"IHmiVariantServer.h\"\n"
                           "#include \"INameService.h\"\n#include <cstdio>\n"
                           "int main()\n{\n    Speech::INameService* names = nullptr;\n"
                           "    IHmiService* service = names;\n    ICfgVaultService* vault = nullptr;\n"
                           "    IHmiVariantServer* variants = nullptr;\n"
                           "    std::printf(\"services %s\\n\", service == nullptr && vault == nullptr && "
                           "variants == nullptr ? \"declared\" : \"?\");\n    return 0;\n}\n");
    std::string out;
    ASSERT_EQ(sh(configureCommand(work.path(), work.file("b")), &out), 0) << out;
    ASSERT_EQ(sh(q(SDK_CMAKE) + " --build " + q(work.file("b")), &out), 0) << out;
    ASSERT_EQ(sh("env -u LD_LIBRARY_PATH " + q(work.file("b/services")), &out), 0) << out;
    EXPECT_NE(out.find("services declared"), std::string::npos) << out;
    // Every link kept, yet neither library behind the interfaces is one.
    std::string needed;
    ASSERT_EQ(sh("objdump -p " + q(work.file("b/services")), &needed), 0);
    EXPECT_NE(needed.find("libvoxdefs.so.1"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libcarcfg.so"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libcfgvault.so"), std::string::npos) << needed;

    // pkg-config: voxdefs' flags name carcfg's folder, never carcfg itself.
    const std::string env = "export PKG_CONFIG_PATH=" + q(prefixed(kLibDir + "/pkgconfig")) + "; ";
    ASSERT_EQ(sh(env + "pkg-config --cflags --libs hmi-voxdefs", &out), 0) << out;
    EXPECT_NE(out.find("/include/hmi/carcfg"), std::string::npos) << out;
    EXPECT_EQ(out.find("-lcarcfg"), std::string::npos) << out;
    work.write("names.cpp", "#include \"INameService.h\"\nSpeech::INameService* g_names = nullptr;\n");
    ASSERT_EQ(sh(env + q(SDK_CXX) + " -std=c++17 -c " + q(work.file("names.cpp")) + " -o " +
                     q(work.file("names.o")) + " $(pkg-config --cflags hmi-voxdefs)",
                 &out),
              0)
        << out;
}

// A project configured with another compiler than the framework's is warned
// at configure time: the host would refuse its plugins.
TEST_F(SdkInstall, AnotherCompilerIsWarnedAboutAtConfigureTime)
{
    if (SDK_CROSSCOMPILED) {
        GTEST_SKIP() << "a cross build's package takes only its cross compiler; the warning is checked natively";
    }
    const std::string ours = SDK_CXX;
    const char* other = ours.find("clang") != std::string::npos ? "g++" : "clang++";
    std::string path;
    if (sh(std::string("command -v ") + other, &path) != 0) {
        GTEST_SKIP() << "no second compiler (" << other << ") on this machine";
    }
    hmitest::CTestTempDir work("sdkcc");
    work.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(cc LANGUAGES CXX)\n"
                                 "find_package(HmiFramework 1 CONFIG REQUIRED COMPONENTS modhost)\n");
    std::string out;
    ASSERT_EQ(sh(q(SDK_CMAKE) + " -S " + q(work.path()) + " -B " + q(work.file("b")) + " -DCMAKE_CXX_COMPILER=" +
                     other + " -DCMAKE_PREFIX_PATH=" + q(s_prefix),
                 &out),
              0)
        << out;
    // CMake wraps the warning's lines.
    std::string words;
    for (char c : out) {
        const bool space = c == ' ' || c == '\n';
        if (!space || (!words.empty() && words.back() != ' ')) {
            words += space ? ' ' : c;
        }
    }
    EXPECT_NE(words.find("this project uses"), std::string::npos) << out;
    EXPECT_NE(words.find("the host refuses plugins of another compiler release"), std::string::npos) << out;
}

TEST_F(SdkInstall, PkgConfigFilesBuildAProgram)
{
    hmitest::CTestTempDir work("sdkpc");
    const std::string env = "export PKG_CONFIG_PATH=" + q(prefixed(kLibDir + "/pkgconfig")) + "; ";
    std::string out;
    // Each library's flags bring those of the libraries it links.
    ASSERT_EQ(sh(env + "pkg-config --cflags --libs hmi-modhost", &out), 0) << out;
    for (const char* flag : {"/include/hmi/modhost", "/include/hmi/foundry", "/include/hmi/qtxapi", "-lmodhost",
                             "-lfoundry", "-lqtxapi", "-ltinyxml2", "-lboost_filesystem"}) {
        EXPECT_NE(out.find(flag), std::string::npos) << flag << " in " << out;
    }
    EXPECT_EQ(out.find(SDK_SOURCE_DIR), std::string::npos) << out;

    const std::string exe = work.file("pkgcheck");
    ASSERT_EQ(sh(env + q(SDK_CXX) + " -std=c++17 " + SDK_SANITIZE_FLAGS + " " +
                     q(std::string(SDK_APP_DIR) + "/src/pkgcheck.cpp") + " -o " + q(exe) +
                     " $(pkg-config --cflags --libs hmi-foundry hmi-qtxapi) -Wl,-rpath," +
                     q(prefixed(kLibDir)),
                 &out),
              0)
        << out;
    ASSERT_EQ(sh("env -u LD_LIBRARY_PATH " + q(exe), &out), 0) << out;
    EXPECT_NE(out.find("pkg-config build runs (21 characters)"), std::string::npos) << out;

    EXPECT_NE(sh(env + "pkg-config --cflags hmi-nosuchlib", &out), 0);
}

TEST_F(SdkInstall, CpackMakesLintianCleanPackages)
{
    if (!std::string(SDK_SANITIZE_FLAGS).empty()) {
        GTEST_SKIP() << "packages are checked in plain builds (instrumented binaries only slow them down)";
    }
    if (SDK_CROSSCOMPILED) {
        GTEST_SKIP() << "the Debian packages are made and checked by the native build";
    }
    if (SDK_CROSSCOMPILED) {
        GTEST_SKIP() << "the Debian packages are made and checked by the native build";
    }
    hmitest::CTestTempDir work("sdkdeb");
    std::string out;
    ASSERT_EQ(sh("cd " + q(SDK_BUILD_DIR) + " && " + q(SDK_CPACK) + " -G DEB -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip -B " +
                     q(work.path()),
                 &out, kPackageWaitMs),
              0)
        << out;
    const bool bAgent = hmitest::exists(std::string(SDK_BUILD_DIR) + "/bin/qtxagent");
    const bool bHost = hmitest::exists(std::string(SDK_BUILD_DIR) + "/bin/hmihost");
    struct SPackage {
        const char* package;
        bool bMade;
        bool bBinaries; // has a -dbgsym package beside it
        std::vector<const char*> contents;
        std::vector<const char*> depends;
        std::vector<const char*> notDepends;
    };
    const SPackage cases[] = {
        {"hmiframework", true, true,
         {"./usr/" SDK_LIBDIR "/libfoundry.so.1.0.0", "libmodhost.so.1", "./usr/share/doc/hmiframework/copyright",
          "./usr/share/doc/hmiframework/changelog.gz"},
         {"libtinyxml2", "libboost-filesystem", "libstdc++6"},
         {}},
        {"hmiframework-dev", true, false,
         {"./usr/include/hmi/modhost/PluginFactoryRecord.h", "HmiFrameworkConfig.cmake", "hmi-foundry.pc",
          "libfoundry.so -> ", "./usr/share/doc/hmiframework-dev/copyright"},
         {"hmiframework (= 1.0.0)", "libtinyxml2-dev", "libboost-filesystem-dev", "libjsoncpp-dev"},
         {}},
        {"hmiframework-tools", true, true, {"./usr/share/doc/hmiframework-tools/copyright"}, {"hmiframework (= 1.0.0)"},
         {"libdlt"}},
        {"hmiframework-qtxagent", bAgent, true, {"./usr/bin/qtxagent"}, {"hmiframework (= 1.0.0)"}, {}},
    };
    std::string debs;
    for (const SPackage& c : cases) {
        SCOPED_TRACE(c.package);
        const std::string deb = work.file(std::string(c.package) + "_1.0.0_amd64.deb");
        if (!c.bMade) {
            EXPECT_FALSE(hmitest::exists(deb));
            continue;
        }
        ASSERT_TRUE(hmitest::exists(deb)) << out;
        debs += " " + q(deb);
        std::string listing;
        ASSERT_EQ(sh("dpkg-deb -c " + q(deb), &listing), 0);
        for (const char* item : c.contents) {
            EXPECT_NE(listing.find(item), std::string::npos) << item << "\n" << listing;
        }
        std::string depends;
        ASSERT_EQ(sh("dpkg-deb -f " + q(deb) + " Depends", &depends), 0);
        for (const char* dep : c.depends) {
            EXPECT_NE(depends.find(dep), std::string::npos) << dep << " in " << depends;
        }
        for (const char* dep : c.notDepends) {
            EXPECT_EQ(depends.find(dep), std::string::npos) << dep << " in " << depends;
        }
        // The debug symbols of the stripped binaries are in the -dbgsym package.
        if (c.bBinaries) {
            const std::string dbgsym = std::string("^") + c.package + "-dbgsym_1.0.0_amd64";
            EXPECT_EQ(sh("ls " + q(work.path()) + " | grep -q " + q(dbgsym)), 0) << out;
        }
    }
    if (bHost) {
        // The service unit with the packaged paths; the samples in the plugin folder.
        std::string unit;
        const std::string tools = work.file("hmiframework-tools_1.0.0_amd64.deb");
        ASSERT_EQ(sh("dpkg-deb --fsys-tarfile " + q(tools) + " | tar -xO ./lib/systemd/system/hmihost.service", &unit), 0)
            << unit;
        EXPECT_NE(unit.find("ExecStart=/usr/bin/hmihost "), std::string::npos) << unit;
        std::string listing;
        ASSERT_EQ(sh("dpkg-deb -c " + q(tools), &listing), 0);
        for (const char* item : {"./usr/bin/hmihost", "./usr/" SDK_LIBDIR "/hmiframework/plugins/clock.xml",
                                 "./usr/" SDK_LIBDIR "/hmiframework/plugins/libhmisample.so"}) {
            EXPECT_NE(listing.find(item), std::string::npos) << item << "\n" << listing;
        }
        std::string recommends;
        ASSERT_EQ(sh("dpkg-deb -f " + q(tools) + " Recommends", &recommends), 0);
        EXPECT_EQ(recommends.find("hmiframework-qtxagent") != std::string::npos, bAgent) << recommends;
    }

    // lintian: no error and no warning (overrides carry their reasons).
    std::string path;
    if (sh("command -v lintian", &path) != 0) {
        std::printf("lintian is not installed: the packages are not checked with it\n");
        return;
    }
    std::string report;
    EXPECT_EQ(sh("lintian --fail-on error,warning --no-tag-display-limit" + debs, &report, kPackageWaitMs), 0)
        << report;
    EXPECT_EQ(report.find("E: "), std::string::npos) << report;
    EXPECT_EQ(report.find("W: "), std::string::npos) << report;
}

// The service unit as installed: the prefix's paths, a user of its own, a
// state folder for the registry, no restart after a configuration error.
TEST_F(SdkInstall, ServiceUnitNamesTheInstalledPathsAndVerifies)
{
    if (!hmitest::exists(prefixed("bin/hmihost"))) {
        GTEST_SKIP() << "this build has no hmihost";
    }
    const std::string unitFile = prefixed("lib/systemd/system/hmihost.service");
    ASSERT_TRUE(hmitest::exists(unitFile));
    const std::string unit = hmitest::readText(unitFile);
    for (const std::string& line :
         {"ExecStart=" + prefixed("bin/hmihost") + " --notify --store /var/lib/hmihost/registry\n",
          std::string("DynamicUser=yes\n"), std::string("StateDirectory=hmihost\n"),
          std::string("RestartPreventExitStatus=2 4\n"), std::string("Type=notify\n")}) {
        EXPECT_NE(unit.find(line), std::string::npos) << line << " in\n" << unit;
    }
    EXPECT_EQ(unit.find("\nUser=root"), std::string::npos) << unit;
    std::string path;
    if (sh("command -v systemd-analyze", &path) != 0) {
        std::printf("systemd-analyze is not installed: the unit is not verified\n");
        return;
    }
    std::string out;
    EXPECT_EQ(sh("systemd-analyze verify " + q(unitFile), &out), 0) << out;
    EXPECT_EQ(out.find("hmihost.service:"), std::string::npos) << out;
}

} // namespace
