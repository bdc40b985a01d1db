// The cfgvault tool against stores written by the registry.
#include "CCfgVault.h"
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "CfgVaultTestUtil.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/json.h>

namespace {

// The tool's exit code and everything it wrote to stdout.
struct SRun {
    int rc;
    std::string out;
};

SRun runTool(const std::vector<std::string>& args)
{
    // argv[0] is the built tool's path; the test's arguments follow it unchanged.
    std::vector<std::string> argv{CFGVAULT_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    hmitest::SChildOptions options;
    // stderr is discarded, so tests check only stdout and the exit code.
    options.stderrFile = "/dev/null";
    SRun r{-1, ""};
    r.rc = hmitest::CTestChildProcess::run(argv, options, &r.out);
    // Ended by a signal or over time: no exit code.
    if (r.rc >= 128 || r.rc < 0) {
        r.rc = -1;
    }
    return r;
}

class CfgVaultToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two flushes build the store: the first writes the base file holding only the integer 42,
        // the second writes ".0" holding all four values. The dump reports the base at session 2,
        // ".0" at session 3, and 0x0A0B as build version 2571.
        CCfgVault reg(0x0A0B, "tool", "", store().c_str(), 0);
        unsigned int h = reg.regInit(1, 3, true, false);
        unsigned int ck = reg.regCarKeyOpen(h, 2);
        ASSERT_TRUE(reg.regWriteUInt32(h, 1, 42));
        ASSERT_TRUE(reg.regKeyCommit(h));
        ASSERT_TRUE(reg.regFlush(false)); // base
        // 0xE4 and the quotes check both the UTF-16 to UTF-8 conversion and the escaping in the
        // printed string.
        const unsigned short text[] = {'R', 0xE4, 'd', 'i', 'o', ' ', '"', '1', '"', 0};
        ASSERT_TRUE(reg.regWriteString(ck, 7, THmiString<unsigned short>(text)));
        const unsigned char blob[] = {0x00, 0x01, 0xFE, 0xFF};
        ASSERT_TRUE(reg.regWriteBufferStream(ck, 8, CHmiBufferStream(blob, sizeof blob)));
        ASSERT_TRUE(reg.regWriteUInt32(ck, 9, 0x12345678));
        ASSERT_TRUE(reg.regKeyCommit(h));
        ASSERT_TRUE(reg.regFlush(false)); // .0
    }
    // The store path without ".ffs", as handed to the registry.
    std::string store() const { return m_dir.file("vault"); }
    hmitest::CTestTempDir m_dir;
};

TEST_F(CfgVaultToolTest, DumpShowsChoiceAndValues)
{
    SRun r = runTool({"dump", store()});
    EXPECT_EQ(0, r.rc);
    // Each line is searched as a substring, so the column padding from printFilesText and
    // printAppsText must match exactly.
    const char* expected[] = {
        "file base ok",
        "file .1   missing",
        "taken .0 (session 3): only .0 is readable (.1: missing); next flush writes .1",
        "build version 2571",
        "application 3: 4 values",
        "carkey  0  subkey    1  uint32  42 (0x0000002a)",
        "carkey  2  subkey    7  string  \"R\xC3\xA4" "dio \\\"1\\\"\"",
        "carkey  2  subkey    8  buffer  4 bytes: 00 01 fe ff",
        "carkey  2  subkey    9  uint32  305419896",
    };
    for (const char* e : expected) {
        EXPECT_NE(std::string::npos, r.out.find(e)) << e << "\n" << r.out;
    }

    // A damaged ".0": the base file is taken, and the output says why.
    cfgtest::Bytes b = hmitest::readFile(store() + ".ffs.0");
    // Flipping the last byte of ".0" makes it fail its CRC; the base file, flushed before the
    // string was written, is taken, so subkey 7 must be absent.
    b[b.size() - 1] ^= 1;
    ASSERT_TRUE(hmitest::writeFile(store() + ".ffs.0", b));
    // Passing the ".ffs" name checks that it names the same store as the bare path.
    r = runTool({"dump", store() + ".ffs"});
    EXPECT_EQ(0, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("file .0   bad-crc")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("taken base (session 2): neither numbered copy is readable")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("subkey    7")) << r.out;
}

TEST_F(CfgVaultToolTest, JsonDump)
{
    SRun r = runTool({"--json", "dump", store()});
    ASSERT_EQ(0, r.rc);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(r.out.data(), r.out.data() + r.out.size(), &root, &errors)) << errors << r.out;
    EXPECT_EQ(".0", root["taken"].asString());
    EXPECT_EQ(".1", root["nextFlush"].asString());
    // files[1] is ".0", since the files array keeps base, ".0", ".1" order.
    EXPECT_EQ(3u, root["files"][1]["session"].asUInt());
    EXPECT_EQ("missing", root["files"][2]["status"].asString());
    EXPECT_EQ(0x0A0Bu, root["buildVersion"].asUInt());
    const Json::Value& values = root["applications"][0]["values"];
    ASSERT_EQ(4u, values.size());
    // In key-code order: integers, strings, buffers.
    EXPECT_EQ(42u, values[0]["value"].asUInt());
    EXPECT_EQ(0x12345678u, values[1]["value"].asUInt());
    EXPECT_EQ("string", values[2]["type"].asString());
    EXPECT_EQ("R\xC3\xA4" "dio \"1\"", values[2]["value"].asString());
    EXPECT_EQ("0001feff", values[3]["hex"].asString());
    EXPECT_EQ(2u, values[3]["carKey"].asUInt());
    EXPECT_EQ(8u, values[3]["subKey"].asUInt());
}

TEST_F(CfgVaultToolTest, VerifyExitCodes)
{
    SRun r = runTool({"verify", store()});
    EXPECT_EQ(0, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("verify: ok"));

    // Every file unreadable: non-zero.
    for (const char* s : {".ffs", ".ffs.0"}) {
        cfgtest::Bytes b = hmitest::readFile(store() + s);
        // Halving the base and ".0" leaves no readable file, because ".1" was never written.
        b.resize(b.size() / 2);
        ASSERT_TRUE(hmitest::writeFile(store() + s, b));
    }
    r = runTool({"--json", "verify", store()});
    EXPECT_EQ(1, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("\"readable\": false")) << r.out;
    // A path with no files at all also exits 1.
    EXPECT_EQ(1, runTool({"verify", m_dir.file("nothing")}).rc);

    EXPECT_EQ(2, runTool({"verify"}).rc);
    EXPECT_EQ(2, runTool({"list", store()}).rc);
}

} // namespace

namespace {

// A newest copy with a good CRC whose registry image does not load is shown
// as unreadable, and the tool takes the older copy, as opening the store does.
TEST_F(CfgVaultToolTest, CopyWhoseImageDoesNotLoadIsNotTaken)
{
    const cfgtest::Bytes badImage = {0, 0, 0, 16, 1, 2, 3};
    // The image is stored with session 99, above ".0"'s 3, yet ".0" must still be taken because
    // this image does not load.
    ASSERT_TRUE(hmitest::writeFile(store() + ".ffs.1", cfgtest::makeStoreFile(badImage, 99)));
    SRun r = runTool({"dump", store()});
    EXPECT_EQ(0, r.rc) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("file .1   bad-image")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("taken .0 (session 3): only .0 is readable (.1: bad-image)")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("application 3: 4 values")) << r.out;
}

} // namespace
