// The arckit tool, run as a process on archives made by Info-ZIP and Python.
#include "ArcKitTempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* kPythonWriter = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[2:]:
        z.writestr(name, 'content of ' + name)
)PY";

} // namespace

class ArcKitToolTest : public ArcKitTempDir {
protected:
    void SetUp() override
    {
        ArcKitTempDir::SetUp();
        writeText("writer.py", kPythonWriter);
    }
    // Runs the tool with 'args' (stdout to out.txt, stderr to err.txt); the exit status.
    int tool(const std::string& args)
    {
        const int raw = std::system(("cd '" + m_dir.string() + "' && '" ARCKIT_TOOL "' " + args +
                                     " > out.txt 2> err.txt").c_str());
        return raw == -1 ? -1 : (raw >> 8) & 0xFF;
    }
    std::string text(const std::string& name) const
    {
        const auto b = readFile(name);
        return std::string(b.begin(), b.end());
    }
};

TEST_F(ArcKitToolTest, ListCatAndExtractMatchUnzip)
{
    writeFile("tree/docs/manual.txt", textBytes(40000, 1));
    writeFile("tree/docs/img/logo.bin", randomBytes(5000, 2));
    writeText("tree/empty.txt", "");
    ASSERT_TRUE(sh("cd tree && zip -q -r -9 ../t.zip docs empty.txt"));

    ASSERT_EQ(tool("list t.zip"), 0) << text("err.txt");
    const std::string listing = text("out.txt");
    EXPECT_NE(listing.find("folder docs/img/"), std::string::npos) << listing;
    EXPECT_NE(listing.find("40000"), std::string::npos) << listing;
    EXPECT_NE(listing.find("deflated  docs/manual.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("stored    empty.txt"), std::string::npos) << listing;

    ASSERT_EQ(tool("cat t.zip docs/img/logo.bin"), 0) << text("err.txt");
    ASSERT_TRUE(sh("unzip -p t.zip docs/img/logo.bin > expected.bin"));
    EXPECT_EQ(readFile("out.txt"), readFile("expected.bin"));
    EXPECT_EQ(tool("cat t.zip empty.txt"), 0);
    EXPECT_TRUE(readFile("out.txt").empty());

    ASSERT_EQ(tool("extract t.zip x"), 0) << text("err.txt");
    ASSERT_TRUE(sh("mkdir ref && cd ref && unzip -q ../t.zip"));
    EXPECT_TRUE(sh("diff -r ref x"));
}

TEST_F(ArcKitToolTest, ExtractRefusesUnsafeNames)
{
    ASSERT_TRUE(sh("python3 writer.py evil.zip ok.txt ../up.txt sub/../../up2.txt /abs.txt 'sub\\..\\win.txt' "
                   "sub/fine.txt"));
    EXPECT_EQ(tool("extract evil.zip out/inner"), 1);
    const std::string err = text("err.txt");
    for (const char* name : {"../up.txt", "sub/../../up2.txt", "/abs.txt", "sub\\..\\win.txt"}) {
        EXPECT_NE(err.find(std::string("refusing member ") + name), std::string::npos) << err;
    }
    EXPECT_NE(err.find("\"..\" component"), std::string::npos) << err;
    EXPECT_NE(err.find("absolute name"), std::string::npos) << err;
    // The safe members are there, nothing was written outside.
    EXPECT_EQ(text("out/inner/ok.txt"), "content of ok.txt");
    EXPECT_EQ(text("out/inner/sub/fine.txt"), "content of sub/fine.txt");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out/up.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "up2.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out/up2.txt"));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
}

TEST_F(ArcKitToolTest, RefusalsExitNonZeroWithAMessage)
{
    writeText("a.txt", "some text for the archive");
    writeText("empty", "");
    ASSERT_TRUE(sh("zip -q plain.zip a.txt && zip -q -e -P pw enc.zip a.txt && cp plain.zip comment.zip && "
                   "echo note | zip -q -z comment.zip"));
    struct SCase {
        const char* args;
        int status;
        const char* message;
    };
    const SCase cases[] = {
        {"list comment.zip", 1, "comment.zip: not a zip archive that can be read"},
        {"list missing.zip", 1, "missing.zip: cannot read the file"},
        {"cat plain.zip b.txt", 1, "plain.zip: no member b.txt"},
        {"cat enc.zip a.txt", 1, "enc.zip: member a.txt cannot be extracted"},
        {"extract enc.zip o", 1, "enc.zip: member a.txt cannot be extracted"},
        {"unpack a.txt out.bin", 1, "a.txt: damaged compressed block"},
        {"unpack empty out.bin", 1, "empty: not a compressed block"},
        {"pack missing out.bin", 1, "missing: cannot read the file"},
        {"", 2, "usage: arckit list ZIP"},
        {"list", 2, "usage:"},
        {"explode a.zip", 2, "usage:"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(tool(c.args), c.status) << c.args;
        EXPECT_NE(text("err.txt").find(c.message), std::string::npos) << c.args << ": " << text("err.txt");
    }
}

TEST_F(ArcKitToolTest, PackAndUnpackRoundTrip)
{
    writeFile("data.txt", textBytes(250000, 9));
    writeFile("noise.bin", randomBytes(30000, 10));
    writeText("empty", "");
    for (const char* name : {"data.txt", "noise.bin", "empty"}) {
        SCOPED_TRACE(name);
        const std::string n(name);
        ASSERT_EQ(tool("pack " + n + " " + n + ".nrv"), 0) << text("err.txt");
        ASSERT_EQ(tool("unpack " + n + ".nrv " + n + ".out"), 0) << text("err.txt");
        EXPECT_EQ(readFile(n + ".out"), readFile(n));
    }
    EXPECT_LT(readFile("data.txt.nrv").size(), 250000u / 3);

    // A damaged block: cut short, or a wrong length prefix.
    auto block = readFile("data.txt.nrv");
    writeFile("cut.nrv", std::vector<unsigned char>(block.begin(), block.end() - 3));
    EXPECT_EQ(tool("unpack cut.nrv cut.out"), 1);
    block[0] ^= 1;
    writeFile("prefix.nrv", block);
    EXPECT_EQ(tool("unpack prefix.nrv prefix.out"), 1);
    EXPECT_NE(text("err.txt").find("damaged compressed block"), std::string::npos);
}
