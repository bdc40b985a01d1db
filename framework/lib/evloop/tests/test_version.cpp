// Version records and the platform version read from its file.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "HmiDiagCapture.h"
#include "Version.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The platform version is read once per process: each case runs in a child
// and hands its findings back through a pipe.
std::string inChild(const std::function<std::string()>& fn)
{
    // A pipe carries the child's result string back to the parent. If the pipe cannot be made, the
    // placeholder is returned instead, and it never equals an expected string.
    int fds[2];
    if (pipe(fds) != 0) {
        return "<no pipe>";
    }
    const pid_t pid = fork();
    // The child runs fn in its own copy of the process, so anything getPlatformVersion caches
    // there is gone when the child ends, and the next case starts unread.
    if (pid == 0) {
        close(fds[0]);
        const std::string out = fn();
        const ssize_t n = write(fds[1], out.data(), out.size());
        // _exit ends the child without running the copied process's static destructors or atexit
        // handlers. Status 1 marks a short write.
        _exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // The parent closes its write end so that read returns 0 once the child exits. Otherwise the
    // loop below would block.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // Appends chunks of up to 512 bytes until end of file (0) or an error (negative).
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that crashed, was signalled or wrote short yields "<child failed>".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "<child failed>";
    }
    return out;
}

// Two calls; "text|reports of the first|reports of the second".
std::string versionOf(const std::string& path)
{
    // Example: a missing file gives "unsettled|1|1|No platform version info found in <path>
    // @framework/lib/evloop/Version", one report per call and no "|changed".
    return inChild([&] {
        setenv("HMI_PLATFORM_VERSION_FILE", path.c_str(), 1);
        CHmiDiagCapture cap;
        const std::string first = getPlatformVersion();
        // Counted between the two calls, so r2 holds only the reports raised by the second call.
        const size_t r1 = cap.countAssert("bGot");
        const std::string second = getPlatformVersion();
        const size_t r2 = cap.countAssert("bGot") - r1;
        std::string report;
        // Only the first captured assertion's message and file make up the report.
        if (r1 > 0) {
            report = cap.asserts()[0].message + " @" + cap.asserts()[0].file;
        }
        return first + "|" + std::to_string(r1) + "|" + std::to_string(r2) + (second == first ? "" : "|changed") +
               "|" + report;
    });
}

TEST(PlatformVersion, ReadFromTheVersionFile)
{
    hmitest::CTestTempDir dir("ver");
    const std::string longLine(300, 'v');
    struct SCase {
        const char* what;
        std::string content;
        std::string expected; // text|reports|reports|...
    } cases[] = {
        {"empty line, then a line with a leading blank", "\n 4.2.1 build 77\nsecond\n", " 4.2.1 build 77|0|0|"},
        {"line ends of both kinds first", "\r\n\r\nV1\r\nV2\n", "V1|0|0|"},
        {"no line end", "HXU-2", "HXU-2|0|0|"},
        {"one character and its line end", "A\n", "A|0|0|"},
        {"one character only", "A", std::string("A|1|1|No platform version info found in ") + dir.file("v") +
                                        " @framework/lib/evloop/Version"},
        {"empty file", "", std::string("|1|1|No platform version info found in ") + dir.file("v") +
                               " @framework/lib/evloop/Version"},
        {"only line ends", "\n\r\n", "|1|1|No platform version info found in " + dir.file("v") +
                                         " @framework/lib/evloop/Version"},
        {"a line longer than the buffer is cut", longLine + "\n", longLine.substr(0, PLATFORM_VERSION_MAX - 1) + "|0|0|"},
    };
    // Every case rewrites the same file, and versionOf reads it in a new child, so the
    // once-per-process read starts afresh each time.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("v", c.content);
        EXPECT_EQ(versionOf(dir.file("v")), c.expected);
    }
    // A missing file leaves the text "unsettled" and is reported on both calls.
    EXPECT_EQ(versionOf(dir.file("missing")),
              "unsettled|1|1|No platform version info found in " + dir.file("missing") + " @framework/lib/evloop/Version");
    // A folder where the file should be.
    EXPECT_EQ(versionOf(dir.path()).substr(0, 12), "unsettled|1|");
}

TEST(PlatformVersion, RetriedUntilReadThenKept)
{
    hmitest::CTestTempDir dir("ver");
    const std::string path = dir.file("hxu_version.txt");
    // One child sees the file missing, then holding "P1", then "P2". The expected
    // "unsettled|P1|P1|1|P1|same" shows one report for the failed read, then the first good read
    // kept.
    const std::string out = inChild([&] {
        setenv("HMI_PLATFORM_VERSION_FILE", path.c_str(), 1);
        CHmiDiagCapture cap;
        std::string r = getPlatformVersion();
        dir.write("hxu_version.txt", "P1\n");
        const char* p = getPlatformVersion();
        r += std::string("|") + p;
        dir.write("hxu_version.txt", "P2\n");
        r += std::string("|") + getPlatformVersion();
        r += "|" + std::to_string(cap.countAssert("bGot"));
        // The framework record points at the same text.
        r += std::string("|") + getVersionFramework().szPlatform;
        // Compares pointers: "same" means the framework record's szPlatform is the very buffer
        // returned above.
        r += getVersionFramework().szPlatform == p ? "|same" : "|other";
        return r;
    });
    EXPECT_EQ(out, "unsettled|P1|P1|1|P1|same");
}

TEST(PlatformVersion, ReadQuietlyWhenTheLibraryLoads)
{
    // A program linking the library, started on a machine without the
    // version file, says nothing about it while it loads.
    hmitest::CTestTempDir dir("ver");
    hmitest::SChildOptions o;
    o.env = {"HMI_PLATFORM_VERSION_FILE=" + dir.file("missing")};
    o.stderrFile = dir.file("err");
    std::string out;
    // Runs this test binary itself with --gtest_list_tests, so the library loads without any test
    // running. Stderr is kept in a file for the check below.
    ASSERT_EQ(hmitest::CTestChildProcess::run({"/proc/self/exe", "--gtest_list_tests"}, o, &out), 0);
    EXPECT_EQ(hmitest::readText(dir.file("err")).find("No platform version info"), std::string::npos)
        << hmitest::readText(dir.file("err"));
    // The framework record says "unsettled" until a read works.
    const std::string record = inChild([] {
        // In a fresh child no read has happened yet; "unsettled|0" means reading the record
        // neither succeeds nor raises a report.
        CHmiDiagCapture cap;
        return std::string(getVersionFramework().szPlatform) + "|" + std::to_string(cap.asserts().size());
    });
    EXPECT_EQ(record, "unsettled|0");
}

TEST(VersionRecords, FrameworkAndApplication)
{
    const _VersionStruct fw = getVersionFramework();
    ASSERT_NE(fw.szDescription, nullptr);
    EXPECT_NE(std::string(fw.szDescription).find(fw.szLabel), std::string::npos);
    // The build time is the tail of the description, in the date form.
    const std::string desc = fw.szDescription;
    // 19 characters, with '-' at index 4 and ':' at index 13, checked below.
    ASSERT_EQ(strlen(fw.szBuildTime), 19u);
    EXPECT_EQ(desc.substr(desc.size() - 19), fw.szBuildTime);
    // Pointer comparison: szBuildTime points into szDescription itself, not into a separate copy.
    EXPECT_EQ(fw.szBuildTime, fw.szDescription + desc.size() - 19);
    EXPECT_EQ(fw.szBuildTime[4], '-');
    EXPECT_EQ(fw.szBuildTime[13], ':');
    EXPECT_EQ(fw.nReserved, 0u);
    EXPECT_NE(fw.szRepository, nullptr);
    EXPECT_NE(fw.szSdk, nullptr);

    const std::string out = inChild([] {
        // Before setVersionApplication, the application record carries the framework's label,
        // compared here by pointer.
        std::string r = getVersionApplication().szLabel == getVersionFramework().szLabel ? "framework" : "other";
        // Static so the record outlives the lambda. The later edits to app show through
        // getVersionApplication, which gives "app-2|99".
        static _VersionStruct app = getVersionFramework();
        app.szLabel = "app-1";
        setVersionApplication(app);
        r += std::string("|") + getVersionApplication().szLabel;
        // The record is remembered, not copied.
        app.szLabel = "app-2";
        app.nRevision = 99;
        r += std::string("|") + getVersionApplication().szLabel + "|" + std::to_string(getVersionApplication().nRevision);
        return r;
    });
    EXPECT_EQ(out, "framework|app-1|app-2|99");
}

} // namespace
