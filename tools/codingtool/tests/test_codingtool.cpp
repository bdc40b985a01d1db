// codingtool on its sample codings, from block files and from a real settings
// page written by sysetpage.
#include "CTestChildProcess.h"
#include "HmiTestLimits.h"
#include "CTestTempDir.h"
#include "SysetPageTestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the built codingtool as a child process through /bin/sh, with stderr merged into stdout,
// and checks exit codes and substrings of the output. Expected VA checksums are computed
// independently, with zlib's crc32 over the sample's block files. Settings page cases first write
// a sample into a real page with the sysetpage tool, read it back, and remove the page before any
// assertion can stop the test. Page output is compared with the output from the same block files.
struct SRun {
    int rc;
    std::string out;
};

SRun run(const std::string& args, const std::string& env = std::string())
{
    SRun r{-1, std::string()};
    // env is pasted in front of the tool path, so it must end with a space, e.g.
    // "SYSETPAGE_CREATE_LOCK=name ". Merging stderr lets failure messages be searched in out.
    const std::string cmd = env + std::string(CODINGTOOL) + " " + args + " 2>&1";
    r.rc = hmitest::CTestChildProcess::run({"/bin/sh", "-c", cmd}, hmitest::SChildOptions(), &r.out);
    return r;
}

std::string sample(const char* name) { return std::string(CODINGTOOL_SAMPLES) + "/" + name; }

// CRC-32 of the checksummed blocks of a sample, in CAF order.
unsigned int sampleChecksum(const char* name)
{
    const char* const blocks[] = {"HMI",  "VEHICLE", "AUDIO",  "ASSIST",    "CLIMATE", "PHONE",  "MEDIA",
                                  "SPEECH", "DISPLAY", "NAVI", "CAMERA", "REAR_SEAT", "ONLINE", "SOUND", "CAF_ID"};
    uLong crc = crc32(0L, Z_NULL, 0);
    for (const char* b : blocks) {
        std::ifstream in(sample(name) + "/" + b, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    }
    return static_cast<unsigned int>(crc);
}

std::string hex(unsigned int v)
{
    char buf[16];
    // The same 0x%08X form the tool prints, so the string can be searched for directly.
    snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(CodingTool, SamplesFromBlockFiles)
{
    struct SCase {
        const char* sample;
        int rc;
        std::vector<std::string> expected;
    };
    // Expected lines include showText's column padding exactly. The 'short' sample's HMI block is
    // one byte below its default length of 150.
    const SCase cases[] = {
        {"valid", 0, {"valid: yes", "verification errors (0):", "CAF id: matches 0x1EF6 (6.31)",
                      "SL01                                 byte 0   mask 0x01 = 1  va_SL01\n",
                      "KXK_PROD_MONTH                       byte 95  mask 0x0F = 6  va_KXK_PROD_MONTH_Juni",
                      "VIDEO_SPEEDLOCK_CONDITION            byte 26  mask 0x07 = 4  va_VIDEO_SPEEDLOCK_CONDITION_Handbremse",
                      "reports (0):"}},
        {"short", 1, {"valid: no", "length error: block HMI, default length 150, real length 149",
                      "<03>Coding Block:<07>HMI\n    def:(150) real:(149)", "Caf version mismatch"}},
        {"undefined", 1, {"valid: no", "value error: block HMI, parameter HMI_PROFIL_12, coded value 3",
                          "value error: block HMI, parameter HMI_LEISTE_34, coded value 3",
                          "<03>Coding Block:<07>HMI\n    hmi_profil_12(3), hmi_leiste_34(3)"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.sample);
        const SRun r = run("--dir " + sample(c.sample));
        EXPECT_EQ(r.rc, c.rc) << r.out;
        EXPECT_TRUE(has(r.out, "VA checksum: " + hex(sampleChecksum(c.sample)))) << r.out.substr(0, 300);
        for (const std::string& e : c.expected) {
            EXPECT_TRUE(has(r.out, e)) << e;
        }
    }
}

// A block that was not read is never a valid coding: one report names it.
// A block file larger than any block is refused by the tool before it is read
// (exit 2, naming the file); the library's own rule for it is tested with the
// coding sources.
TEST(CodingTool, BlocksNotReadMakeTheCodingInvalid)
{
    struct SCase {
        const char* block;
        unsigned long long length; // the block file's length
        int rc;
        const char* report;
    };
    // Length 0 empties the block, giving exit 1 and one report. 70000 and 2^32+150 both exceed
    // 65535 and give exit 2. The second case must print 4294967446 in full: cut to 32 bits it
    // would be 150, the HMI block's default length.
    const SCase cases[] = {
        {"HMI", 0, 1, "coding block HMI (CAF 0x3000) not read: it is empty"},
        {"HMI", 70000, 2, "has 70000 bytes, more than the 65535 a block may have"},
        {"HMI", (1ull << 32) + 150, 2, "has 4294967446 bytes, more than the 65535 a block may have"},
        {"SOUND", 0, 1, "coding block SOUND (CAF 0x300D) not read: it is empty"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + std::to_string(c.length));
        hmitest::CTestTempDir dir("codingtool");
        for (const auto& e : std::filesystem::directory_iterator(sample("valid"))) {
            std::filesystem::copy_file(e.path(), dir.file(e.path().filename().string()));
        }
        // Growing the file makes it sparse, so even the 4 GiB case uses almost no disk.
        std::filesystem::resize_file(dir.file(c.block), c.length); // sparse beyond the data
        const SRun r = run("--dir " + dir.path());
        EXPECT_EQ(r.rc, c.rc) << r.out.substr(0, 300);
        EXPECT_TRUE(has(r.out, c.report)) << r.out.substr(0, 300);
        if (c.rc == 2) {
            EXPECT_FALSE(has(r.out, "valid: yes")) << r.out.substr(0, 300);
            continue;
        }
        EXPECT_TRUE(has(r.out, "valid: no")) << r.out.substr(0, 300);
        size_t reports = 0;
        // Counts every "coding block " occurrence, so exactly one block must be named.
        for (size_t at = r.out.find("coding block "); at != std::string::npos; at = r.out.find("coding block ", at + 1)) {
            ++reports;
        }
        EXPECT_EQ(reports, 1u);
    }
}

TEST(CodingTool, FeatureJsonAndErrors)
{
    // 311 and 306 belong to the same parameter: 311 is set by the coded value 6, and 306 is not
    // set.
    SRun r = run("--dir " + sample("valid") + " feature 311");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(has(r.out, "feature 311 va_KXK_PROD_MONTH_Juni: set (parameter KXK_PROD_MONTH in HMI, value 6; coded 6)"))
        << r.out;
    r = run("--dir " + sample("valid") + " feature 306");
    EXPECT_EQ(r.rc, 1);
    // A feature that is not set exits 1 in JSON form too.
    r = run("--dir " + sample("valid") + " --json feature 2");
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(has(r.out, "\"feature\": 2, \"name\": \"va_SL01_nicht_aktiv\"")) << r.out;
    r = run("--dir " + sample("undefined") + " --json");
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(has(r.out, "\"valid\": false")) << r.out.substr(0, 300);
    EXPECT_TRUE(has(r.out, "{\"type\": \"value\", \"block\": \"HMI\", \"parameter\": \"HMI_PROFIL_12\", \"value\": 3}"));
    EXPECT_TRUE(has(r.out, "\"page\": \"\\u000d\\u0003HMI Coding Verification:"));

    struct SBad {
        std::string args;
        const char* message;
    };
    // Each of these exits 2. The empty command line has neither --dir nor --page and so prints
    // usage.
    const SBad bad[] = {
        {"--dir /nonexistent/blocks", "block folder '/nonexistent/blocks' is not a readable folder"},
        {"--dir " + sample("valid") + " feature 99999", "feature 99999 is not in the coding table"},
        {"--dir " + sample("valid") + " feature x1", "bad feature number 'x1'"},
        {"", "usage: codingtool"},
        {"--page --page-name /codingtool-none-page --lock-name /codingtool-none-lock", "cannot attach the settings page"},
    };
    for (const SBad& b : bad) {
        SCOPED_TRACE(b.args);
        r = run(b.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_TRUE(has(r.out, b.message)) << r.out;
    }
}

// sysetpage loads the sample into a real page; codingtool reads it back.
TEST(CodingTool, SampleThroughTheSettingsPage)
{
    // Unique names keep parallel test runs from sharing a page.
    const syset_test::SNames names = syset_test::uniqueNames();
    const std::string objects = " --page " + names.page + " --lock " + names.lock + " --create-lock " + names.create;
    ASSERT_EQ(hmitest::CTestChildProcess::shell(std::string(SYSETPAGE_TOOL) + objects + " create --blocks " + sample("valid") + " >/dev/null"),
              0);
    const std::string env = "SYSETPAGE_CREATE_LOCK=" + names.create + " ";
    const SRun r = run("--page --page-name " + names.page + " --lock-name " + names.lock, env);
    const SRun f = run("--dir " + sample("valid"));
    // The page is removed before any assertion, so a failing ASSERT cannot leave it behind.
    hmitest::CTestChildProcess::shell(std::string(SYSETPAGE_TOOL) + objects + " remove >/dev/null");
    EXPECT_EQ(r.rc, 0) << r.out.substr(0, 400);
    EXPECT_TRUE(has(r.out, "VA checksum: " + hex(sampleChecksum("valid"))));
    // The sample has an empty emergency number, so the line ends right after the colon.
    EXPECT_TRUE(has(r.out, "service number emergency: \n")) << r.out.substr(0, 600);
    // The parameters, features, errors and page are the same as from the files.
    ASSERT_NE(r.out.find("parameters:"), std::string::npos);
    ASSERT_NE(f.out.find("parameters:"), std::string::npos);
    // Everything from "parameters:" on must match; the lines above it differ, e.g. in the source.
    EXPECT_EQ(r.out.substr(r.out.find("parameters:")), f.out.substr(f.out.find("parameters:")));
}

// variant N answers through the variant server: every number space, from
// block files and from the settings page alike.
TEST(CodingTool, Variants)
{
    struct SCase {
        std::string args;
        int rc;
        std::string part;
    };
    // --role changes the answer for 40001 but not for 40023. variant 0 falls in no server range
    // and yields the server's 'no variant client' report. Role 4 is above 3 and is refused.
    const SCase kCases[] = {
        {"variant 311", 0, "variant 311 (VA, parameter KXK_PROD_MONTH): set"}, // June
        {"variant 306", 1, "variant 306 (VA, parameter KXK_PROD_MONTH): not set"},
        {"variant 20872", 1, "variant 20872 (IVA): not set"},
        {"variant 40015", 0, "variant 40015 (EVA): set"},
        {"variant 40016", 1, "variant 40016 (EVA): not set"},
        {"variant 40001", 0, "variant 40001 (EVA): set"},
        {"variant 40001 --role 2", 1, "variant 40001 (EVA): not set"},
        {"variant 40023 --role 2", 0, "variant 40023 (EVA): set"},
        {"variant 0", 1, "report: false: no variant client found for variant: 0"},
        {"--json variant 40048", 0, "{\"variant\": 40048, \"kind\": \"EVA\", \"parameter\": null, \"set\": true, "},
        {"variant 40001 --role 4", 2, "codingtool: bad role '4'"},
        {"variant x", 2, "codingtool: bad feature number 'x'"},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.args);
        const SRun r = run("--dir " + sample("valid") + " " + c.args);
        EXPECT_EQ(r.rc, c.rc) << r.out;
        EXPECT_TRUE(has(r.out, c.part)) << r.out;
    }
    // The same answers and checksums from a settings page written by sysetpage.
    const syset_test::SNames names = syset_test::uniqueNames();
    const std::string objects = " --page " + names.page + " --lock " + names.lock + " --create-lock " + names.create;
    ASSERT_EQ(hmitest::CTestChildProcess::shell(std::string(SYSETPAGE_TOOL) + objects + " create --blocks " +
                                                sample("valid") + " >/dev/null"),
              0);
    const std::string env = "SYSETPAGE_CREATE_LOCK=" + names.create + " ";
    const SRun p = run("--page --page-name " + names.page + " --lock-name " + names.lock + " variant 20870", env);
    const SRun f = run("--dir " + sample("valid") + " variant 20870");
    hmitest::CTestChildProcess::shell(std::string(SYSETPAGE_TOOL) + objects + " remove >/dev/null");
    EXPECT_TRUE(has(p.out, "VA checksum: " + hex(sampleChecksum("valid")))) << p.out;
    // Whole outputs must match, reports included.
    EXPECT_EQ(p.out, f.out);
    EXPECT_EQ(p.rc, f.rc);
    // A page that does not exist must fail with exit 2 before any answer is printed.
    const SRun missing = run("--page --page-name /no-such-page-here --lock-name /no-such-lock variant 1");
    EXPECT_EQ(missing.rc, 2);
    EXPECT_TRUE(has(missing.out, "codingtool: cannot attach the settings page '/no-such-page-here'")) << missing.out;
}

// Block files that are not regular files, or larger than any block, are
// refused by name before anything is opened or read.
TEST(CodingTool, HostileBlockFilesAreRefused)
{
    struct {
        const char* what;
        std::string setup;  // shell commands run in the copied folder
        const char* message;
    } cases[] = {
        {"FIFO", "rm HMI && mkfifo HMI", "/HMI' is not a regular file"},
        {"device", "rm VEHICLE && ln -s /dev/zero VEHICLE", "/VEHICLE' is not a regular file"},
        {"folder", "rm AUDIO && mkdir AUDIO", "/AUDIO' is not a regular file"},
        {"3 GiB sparse file", "truncate -s 3G PHONE", "/PHONE' has 3221225472 bytes, more than the 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char tmpl[] = "/tmp/codingtool-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        ASSERT_EQ(hmitest::CTestChildProcess::shell("cp " + sample("valid") + "/* . && " + c.setup, dir), 0);
        // Bounded: a tool that waits on the FIFO or reads the file is stopped.
        const SRun r = run("--dir " + dir, std::string(hmitest::addressSpaceLimitShell()) + "exec timeout -s KILL 30 ");
        EXPECT_EQ(r.rc, 2) << r.out;  // the tool's failure code
        EXPECT_TRUE(has(r.out, c.message)) << r.out;
        // Exactly one output line means only the failure message was printed, with no report or
        // usage.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        hmitest::CTestChildProcess::shell("rm -rf " + dir);
    }
}
