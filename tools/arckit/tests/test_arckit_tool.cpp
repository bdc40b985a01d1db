// The arckit tool, run as a process on archives made by Info-ZIP and Python.
#include "CTestChildProcess.h"
#include "CTestTempDir.h"
#include "HmiTestData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const char* kPythonWriter = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[2:]:
        z.writestr(name, 'content of ' + name)
)PY";

// Writes archives whose central entries share or overlap their data:
//   shared OUT N     N entries pointing at the local header of one deflated
//                    member of 200000 bytes
//   nested OUT       a stored member whose data hold the local header and
//                    data of a second member that has an entry of its own
const char* kOverlapWriter = R"PY(
import struct, sys, zlib
def local(name, data, method):
    body = data
    if method == 8:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        body = c.compress(data) + c.flush()
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0, zlib.crc32(data), len(body),
                       len(data), len(name), 0) + name + body, zlib.crc32(data), len(body), len(data)
def central(name, crc, csize, usize, method, offset):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, method, 0, 0, crc, csize, usize,
                       len(name), 0, 0, 0, 0, 0, offset) + name
def finish(out, body, entries):
    cd = b''.join(entries)
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(cd), len(body), 0)
    open(out, 'wb').write(body + cd + end)
if sys.argv[1] == 'shared':
    n = int(sys.argv[3])
    body, crc, cs, us = local(b'a.txt', b'x' * 200000, 8)
    finish(sys.argv[2], body, [central(b'm%04d.txt' % i, crc, cs, us, 8, 0) for i in range(n)])
else:
    inner, icrc, ics, ius = local(b'b.txt', b'inner member', 0)
    outer, ocrc, ocs, ous = local(b'a.txt', inner, 0)
    finish(sys.argv[2], outer, [central(b'a.txt', ocrc, ocs, ous, 0, 0),
                                central(b'b.txt', icrc, ics, ius, 0, 30 + 5)])
)PY";

} // namespace

using hmitest::randomBytes;
using hmitest::textBytes;

// A fresh folder per test, where the tool and the real archivers run.
class ArcKitToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        m_dir.write("writer.py", kPythonWriter);
        m_dir.write("overlap.py", kOverlapWriter);
    }
    // Runs the tool with 'args' (stdout to out.txt, stderr to err.txt); the exit status.
    int tool(const std::string& args)
    {
        return hmitest::CTestChildProcess::shell("'" ARCKIT_TOOL "' " + args + " > out.txt 2> err.txt", m_dir.path());
    }
    std::string text(const std::string& name) const
    {
        const auto b = m_dir.read(name);
        return std::string(b.begin(), b.end());
    }

    hmitest::CTestTempDir m_dir{"arckit"};
};

TEST_F(ArcKitToolTest, ListCatAndExtractMatchUnzip)
{
    m_dir.write("tree/docs/manual.txt", textBytes(40000, 1));
    m_dir.write("tree/docs/img/logo.bin", randomBytes(5000, 2));
    m_dir.write("tree/empty.txt", "");
    ASSERT_TRUE(m_dir.sh("cd tree && zip -q -r -9 ../t.zip docs empty.txt"));

    ASSERT_EQ(tool("list t.zip"), 0) << text("err.txt");
    const std::string listing = text("out.txt");
    EXPECT_NE(listing.find("folder docs/img/"), std::string::npos) << listing;
    EXPECT_NE(listing.find("40000"), std::string::npos) << listing;
    EXPECT_NE(listing.find("deflated  docs/manual.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("stored    empty.txt"), std::string::npos) << listing;

    ASSERT_EQ(tool("cat t.zip docs/img/logo.bin"), 0) << text("err.txt");
    ASSERT_TRUE(m_dir.sh("unzip -p t.zip docs/img/logo.bin > expected.bin"));
    EXPECT_EQ(m_dir.read("out.txt"), m_dir.read("expected.bin"));
    EXPECT_EQ(tool("cat t.zip empty.txt"), 0);
    EXPECT_TRUE(m_dir.read("out.txt").empty());

    ASSERT_EQ(tool("extract t.zip x"), 0) << text("err.txt");
    ASSERT_TRUE(m_dir.sh("mkdir ref && cd ref && unzip -q ../t.zip"));
    EXPECT_TRUE(m_dir.sh("diff -r ref x"));
}

TEST_F(ArcKitToolTest, ExtractRefusesUnsafeNames)
{
    ASSERT_TRUE(m_dir.sh("python3 writer.py evil.zip ok.txt ../up.txt sub/../../up2.txt /abs.txt 'sub\\..\\win.txt' "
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
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_dir.path()) / "out/up.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_dir.path()) / "up2.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_dir.path()) / "out/up2.txt"));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
}

TEST_F(ArcKitToolTest, RefusalsExitNonZeroWithAMessage)
{
    m_dir.write("a.txt", "some text for the archive");
    m_dir.write("empty", "");
    ASSERT_TRUE(m_dir.sh("zip -q plain.zip a.txt && zip -q -e -P pw enc.zip a.txt && cp plain.zip comment.zip && "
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
    m_dir.write("data.txt", textBytes(250000, 9));
    m_dir.write("noise.bin", randomBytes(30000, 10));
    m_dir.write("empty", "");
    for (const char* name : {"data.txt", "noise.bin", "empty"}) {
        SCOPED_TRACE(name);
        const std::string n(name);
        ASSERT_EQ(tool("pack " + n + " " + n + ".nrv"), 0) << text("err.txt");
        ASSERT_EQ(tool("unpack " + n + ".nrv " + n + ".out"), 0) << text("err.txt");
        EXPECT_EQ(m_dir.read(n + ".out"), m_dir.read(n));
    }
    EXPECT_LT(m_dir.read("data.txt.nrv").size(), 250000u / 3);

    // A damaged block: cut short, or a wrong length prefix.
    auto block = m_dir.read("data.txt.nrv");
    m_dir.write("cut.nrv", std::vector<unsigned char>(block.begin(), block.end() - 3));
    EXPECT_EQ(tool("unpack cut.nrv cut.out"), 1);
    block[0] ^= 1;
    m_dir.write("prefix.nrv", block);
    EXPECT_EQ(tool("unpack prefix.nrv prefix.out"), 1);
    EXPECT_NE(text("err.txt").find("damaged compressed block"), std::string::npos);
}

// Symbolic links already in the target folder do not lead the extraction
// elsewhere: a member below a link that resolves outside is refused, a link
// in a member's own place is not written through; links that stay inside
// the target are fine.
TEST_F(ArcKitToolTest, ExtractDoesNotFollowLinksOutOfTheTarget)
{
    m_dir.write("src/link/planted.txt", "planted");
    m_dir.write("src/ok.txt", "replacement");
    m_dir.write("src/fine.txt", "fine");
    m_dir.write("src/inlink/x.txt", "through a link inside");
    ASSERT_TRUE(m_dir.sh("cd src && zip -q -r ../a.zip link ok.txt fine.txt inlink"));
    m_dir.write("outside/victim", "precious");
    ASSERT_TRUE(m_dir.sh("mkdir -p t/sub && ln -s ../outside t/link && ln -s ../outside/victim t/ok.txt && "
                   "ln -s sub t/inlink"));

    EXPECT_EQ(tool("extract a.zip t"), 1);
    const std::string err = text("err.txt");
    EXPECT_NE(err.find("refusing member link/planted.txt: folder t/link resolves outside the target"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("refusing member ok.txt: a symbolic link is in its place"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_dir.path()) / "outside/planted.txt"));
    EXPECT_EQ(text("outside/victim"), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::path(m_dir.path()) / "t/ok.txt"));
    EXPECT_EQ(text("t/fine.txt"), "fine");
    EXPECT_EQ(text("t/sub/x.txt"), "through a link inside");
}

// An extraction stops once its output would pass the limit (--max-total).
TEST_F(ArcKitToolTest, ExtractStopsAtTheOutputLimit)
{
    m_dir.write("src/1.txt", textBytes(3000, 1));
    m_dir.write("src/2.txt", textBytes(3000, 2));
    m_dir.write("src/3.txt", textBytes(3000, 3));
    ASSERT_TRUE(m_dir.sh("cd src && zip -q ../three.zip 1.txt 2.txt 3.txt"));
    struct SCase {
        const char* option;
        int status;
        int files;
    };
    const SCase cases[] = {
        {"--max-total 9000", 0, 3},
        {"--max-total=8999", 1, 2},
        {"--max-total 5K", 1, 1},
        {"--max-total 0", 1, 0},
        {"", 0, 3},
    };
    int round = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string dir = "out" + std::to_string(round++);
        EXPECT_EQ(tool(std::string("extract ") + c.option + " three.zip " + dir), c.status) << text("err.txt");
        int files = 0;
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            files += std::filesystem::exists(std::filesystem::path(m_dir.path()) / dir / name) ? 1 : 0;
        }
        EXPECT_EQ(files, c.files);
        if (c.status != 0) {
            EXPECT_NE(text("err.txt").find("the output would pass the limit"), std::string::npos) << text("err.txt");
        }
    }
    for (const char* bad : {"--max-total 12Q three.zip o", "--max-total", "--max-total -1 three.zip o"}) {
        EXPECT_EQ(tool(std::string("extract ") + bad), 2) << bad;
    }
}

// Entries that share or overlap their bytes in the archive make a small file
// expand to any size (2000 entries on one 200 MB member make 400 GB): such
// archives are refused whole, before anything is written.
TEST_F(ArcKitToolTest, ExtractRefusesArchivesWhoseEntriesShareData)
{
    ASSERT_TRUE(m_dir.sh("python3 overlap.py shared shared.zip 50 && python3 overlap.py nested nested.zip"));
    for (const char* zip : {"shared.zip", "nested.zip"}) {
        SCOPED_TRACE(zip);
        const std::string dir = std::string("out-") + zip;
        EXPECT_EQ(tool(std::string("extract ") + zip + " '" + dir + "'"), 1);
        EXPECT_NE(text("err.txt").find(std::string(zip) + ": refusing the archive: its entries share or overlap their data"),
                  std::string::npos)
            << text("err.txt");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_dir.path()) / dir));
    }
    // Each member alone is a sound member: listing and cat still work.
    EXPECT_EQ(tool("cat nested.zip b.txt"), 0) << text("err.txt");
    EXPECT_EQ(text("out.txt"), "inner member");
}
