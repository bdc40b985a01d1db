// The installed framework as an outside project sees it: the layout of the
// install, the CMake package with the external application built against
// it, pkg-config builds, and the Debian packages.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ(sh(q(SDK_CMAKE) + " -S " + q(src) + " -B " + q(bin) + " -DCMAKE_BUILD_TYPE=" SDK_BUILD_TYPE +
                     " -DCMAKE_CXX_COMPILER=" + q(SDK_CXX) + " -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" +
                     " -DCMAKE_PREFIX_PATH=" + q(s_prefix) + sanitizeArgs(),
                 &out),
              0)
        << out;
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

TEST_F(SdkInstall, CpackMakesRuntimeDevAndToolsPackages)
{
    if (!std::string(SDK_SANITIZE_FLAGS).empty()) {
        GTEST_SKIP() << "packages are checked in plain builds (instrumented binaries only slow them down)";
    }
    hmitest::CTestTempDir work("sdkdeb");
    std::string out;
    ASSERT_EQ(sh("cd " + q(SDK_BUILD_DIR) + " && " + q(SDK_CPACK) + " -G DEB -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip -B " +
                     q(work.path()),
                 &out, kPackageWaitMs),
              0)
        << out;
    struct {
        const char* package;
        std::vector<const char*> contents;
        std::vector<const char*> depends;
    } cases[] = {
        {"hmiframework_1.0.0_amd64.deb", {"./usr/" SDK_LIBDIR "/libfoundry.so.1.0.0", "libmodhost.so.1"},
         {"libtinyxml2", "libboost-filesystem", "libstdc++6"}},
        {"hmiframework-dev_1.0.0_amd64.deb",
         {"./usr/include/hmi/modhost/PluginFactoryRecord.h", "HmiFrameworkConfig.cmake", "hmi-foundry.pc",
          "libfoundry.so -> "},
         {"hmiframework (= 1.0.0)", "libtinyxml2-dev", "libboost-filesystem-dev"}},
        {"hmiframework-tools_1.0.0_amd64.deb", {"./usr/bin/qtxagent", "plugins/clock.xml"}, {"hmiframework (= 1.0.0)"}},
    };
    for (const auto& c : cases) {
        const std::string deb = work.file(c.package);
        ASSERT_TRUE(hmitest::exists(deb)) << c.package << "\n" << out;
        std::string listing;
        ASSERT_EQ(sh("dpkg-deb -c " + q(deb), &listing), 0);
        for (const char* item : c.contents) {
            const bool optional = std::string(item).find("qtxagent") != std::string::npos ||
                                  std::string(item).find("clock.xml") != std::string::npos;
            if (optional && !hmitest::exists(std::string(SDK_BUILD_DIR) + "/bin/qtxagent")) {
                continue;
            }
            EXPECT_NE(listing.find(item), std::string::npos) << c.package << ": " << item << "\n" << listing;
        }
        std::string depends;
        ASSERT_EQ(sh("dpkg-deb -f " + q(deb) + " Depends", &depends), 0);
        for (const char* dep : c.depends) {
            EXPECT_NE(depends.find(dep), std::string::npos) << c.package << ": " << dep << " in " << depends;
        }
    }
}

} // namespace
