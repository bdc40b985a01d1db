// The sysetpage tool against the page client, as separate processes.
#include "CSysetPageWriter.h"
#include "CTestChildProcess.h"
#include "HmiTestLimits.h"
#include "CTestTempDir.h"
#include "SysetPageGetSh.h"
#include "SysetPageTestUtil.h"
#include "SysetShAccObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/json.h>

using namespace syset_test;

namespace {

// Result of one tool run: the exit status, which stays -1 until the child process returns, and
// everything the tool wrote to stdout and stderr.
struct SRun {
    int rc;
    std::string out;
};

// Fixture that runs the tool as a separate shell process and checks the result through the
// in-process reader. It uses the inherited m_names objects and attach(), plus a scratch directory
// made for each test for block files.
class SysetPageToolTest : public CPageNamesTest {
protected:
    void SetUp() override
    {
        CPageNamesTest::SetUp();
        // The directory is made after the base SetUp, and the assert stops the test before any
        // block file could be written to an empty path.
        m_pDir.reset(new hmitest::CTestTempDir("sysetpage"));
        ASSERT_FALSE(m_pDir->path().empty());
        m_dir = m_pDir->path();
    }
    void TearDown() override
    {
        CPageNamesTest::TearDown();
        m_pDir.reset();
    }
    // Every command names this test's page, lock and create-lock before the caller's args. A test
    // that passes its own --page therefore puts it after the fixture's. 2>&1 sends error messages
    // into out so tests can search them. The prefix goes before the tool path, so a caller can add
    // shell limits or an exec wrapper.
    SRun run(const std::string& args, const std::string& prefix = std::string())
    {
        SRun r{-1, ""};
        std::string cmd = prefix + std::string(SYSETPAGE_TOOL) + " --page " + m_names.page + " --lock " + m_names.lock +
                          " --create-lock " + m_names.create + " " + args + " 2>&1";
        r.rc = hmitest::CTestChildProcess::run({"/bin/sh", "-c", cmd}, hmitest::SChildOptions(), &r.out);
        return r;
    }
    void writeFile(const std::string& name, const std::vector<unsigned char>& data)
    {
        // Writes m_dir/name as raw bytes; nothing checks whether the write succeeded.
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // Reads one item at the given version into a 200-byte buffer and trims it to the n bytes
    // reported. Any non-OK status yields an empty vector, so tests can compare against empty to
    // expect a refused read.
    std::vector<unsigned char> block(unsigned int id, unsigned short version = 0x0600)
    {
        std::vector<unsigned char> b(200);
        unsigned int n = 0;
        if (SysetPageGetSh_getBuffer(id, version, b.data(), 200, &n) != SYSET_OK) {
            return {};
        }
        b.resize(n);
        return b;
    }
    std::unique_ptr<hmitest::CTestTempDir> m_pDir;
    std::string m_dir;
};

} // namespace

// A block file can be named by its number or by its block name, and the --cb-version and
// --adj-version options set the versions the reader reports.
TEST_F(SysetPageToolTest, CreateWithBlockFilesAndVersions)
{
    writeFile("7", std::vector<unsigned char>(150, 0x77));              // by number
    writeFile("COUNTRY_REGION", std::vector<unsigned char>(5, 0x0E));   // by block name (item 14)
    SRun r = run("create --blocks " + m_dir + " --cb-version 0x0402 --adj-version 3");
    ASSERT_EQ(r.rc, 0) << r.out;
    ASSERT_EQ(attach(), SYSET_OK);
    // Reads asking for 0x0400 succeed after the page was created with --cb-version 0x0402, while a
    // 0x0600 read returns nothing.
    EXPECT_EQ(block(7, 0x0400), std::vector<unsigned char>(150, 0x77));
    EXPECT_EQ(block(14, 0x0400), std::vector<unsigned char>(5, 0x0E));
    EXPECT_TRUE(block(7, 0x0600).empty());  // version 4 now
    unsigned int v = 0;
    ASSERT_EQ(SysetPageGetSh_getValue(SysetId_makeBitField(1, 3, 0xFF), 0x0400, &v), SYSET_OK);
    EXPECT_EQ(v, 250u);  // untouched blocks keep their defaults
    unsigned short version = 0;
    // The data version of the range is the value passed as --adj-version.
    ASSERT_EQ(SysetPageGetSh_getDataVersion(SysetId_makeRange(0, 1), &version), SYSET_OK);
    EXPECT_EQ(version, 3u);
}

TEST_F(SysetPageToolTest, SetAndSetBlockRaiseTheCounter)
{
    ASSERT_EQ(run("create").rc, 0);
    ASSERT_EQ(attach(), SYSET_OK);
    const unsigned int field = SysetId_makeBitField(5, 65, 0x06);
    char id[16];
    // The id is passed as text: "0x" and 8 hex digits plus the terminator fit the 16 bytes.
    snprintf(id, sizeof id, "0x%08X", field);
    ASSERT_EQ(run(std::string("set ") + id + " 03").rc, 0);
    EXPECT_EQ(run(std::string("set ") + id + " 04").rc, 1);  // does not fit the mask
    writeFile("blk", std::vector<unsigned char>(150, 0x5A));
    ASSERT_EQ(run("set-block 3 " + m_dir + "/blk").rc, 0);
    // These hex bytes are the ASCII characters "112" followed by two zero bytes, which the key
    // check at the end reads back as a C string.
    ASSERT_EQ(run("set 0xF0004001 3131320000").rc, 0);
    unsigned int v = 0;
    EXPECT_EQ(SysetPageGetSh_getValue(field, 0x0600, &v), SYSET_OK);
    EXPECT_EQ(v, 2u);  // the default until the snapshot is refreshed
    // Taken before update(), yet the check at the end expects it to count the writes: 1 from
    // create plus 3 accepted changes gives 4. The refused set adds nothing.
    SSysetChangeAttr before;
    ASSERT_EQ(SysetPageGetSh_getChangeAttr(&before), SYSET_OK);
    // Refreshes the reader's snapshot; only after this does the new bit value show.
    ASSERT_EQ(SysetPageGetSh_update(), SYSET_OK);
    EXPECT_EQ(SysetPageGetSh_getValue(field, 0x0600, &v), SYSET_OK);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(SysetPageGetSh_getValue(SysetId_makeBitField(5, 65, 0x01), 0x0600, &v), SYSET_OK);
    EXPECT_EQ(v, 1u);  // the neighbour bit stays
    EXPECT_EQ(block(3), std::vector<unsigned char>(150, 0x5A));
    std::vector<unsigned char> key = block(0xF0004001u, 0);
    // The key item holds 51 bytes; the zero bytes written with it end the string.
    ASSERT_EQ(key.size(), 51u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data())), "112");
    EXPECT_GE(before.nChangeCounter, 4u);
}

// Each refused command must exit with the listed status and print the listed text, and none may
// change the page.
TEST_F(SysetPageToolTest, RefusalsLeaveThePageAsItWas)
{
    ASSERT_EQ(run("create").rc, 0);
    ASSERT_EQ(attach(), SYSET_OK);
    SSysetChangeAttr before;
    ASSERT_EQ(SysetPageGetSh_getChangeAttr(&before), SYSET_OK);
    writeFile("short", std::vector<unsigned char>(149, 1));
    // A 151-byte file named "1" makes "create --blocks m_dir" fail on block 1, which holds 150
    // bytes.
    writeFile("1", std::vector<unsigned char>(151, 1));
    struct {
        std::string args;
        int rc;
        const char* message;
    } cases[] = {
        {"set-block 1 " + m_dir + "/short", 1, "holds 150 bytes, not 149"},
        {"set-block 1 " + m_dir + "/none", 1, "cannot read"},
        {"set-block 18 " + m_dir + "/short", 1, "coding blocks are 1 to 17"},
        {"set 0x12345 00", 1, "no item"},
        {"set 1 0g", 1, "bad hex value"},
        {"create --blocks " + m_dir, 1, "has 151 bytes, block 1 has 150"},
        {"create --blocks /nonexistent/folder", 1, "not a readable folder"},
        {"frobnicate", 2, "usage:"},
    };
    for (const auto& c : cases) {
        SRun r = run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
    }
    SSysetChangeAttr after;
    ASSERT_EQ(SysetPageGetSh_getChangeAttr(&after), SYSET_OK);
    // An unchanged counter shows that no refused command wrote to the page.
    EXPECT_EQ(after.nChangeCounter, before.nChangeCounter);
    SRun r = run("dump");
    EXPECT_EQ(r.rc, 0);
    // A page name with no object behind it gives exit 1 and an attach message. A name containing a
    // slash is refused as well.
    SRun missing = run("--page /carcfgtest-missing-page dump");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.out.find("cannot attach the page"), std::string::npos) << missing.out;
    EXPECT_EQ(run("--page bad/name dump").rc, 1);
}

TEST_F(SysetPageToolTest, DumpListsEveryItem)
{
    ASSERT_EQ(run("create --cb-version 0x0613").rc, 0);
    SRun r = run("dump");
    ASSERT_EQ(r.rc, 0) << r.out;
    // Each text line holds the id, kind, version, size and then the value in hex.
    EXPECT_NE(r.out.find("99 items"), std::string::npos) << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("0x00000001 kind 0 version 0x0613 size 150 "), std::string::npos);
    EXPECT_NE(r.out.find("0x800007F4 kind 2 version 0x0002 size 2036 "), std::string::npos);
    EXPECT_NE(r.out.find("0xF0004001 kind 3 version 0x0000 size 51 00"), std::string::npos);
    SRun j = run("dump --json");
    ASSERT_EQ(j.rc, 0);
    Json::Value root;
    Json::CharReaderBuilder b;
    std::string errs;
    std::istringstream in(j.out);
    ASSERT_TRUE(Json::parseFromStream(b, in, &root, &errs)) << errs;
    ASSERT_EQ(root["items"].size(), 99u);
    // A freshly created page has counter 1.
    EXPECT_EQ(root["changeCounter"].asUInt(), 1u);
    EXPECT_EQ(root["items"][0]["id"].asString(), "0x00000001");
    EXPECT_EQ(root["items"][0]["version"].asUInt(), 0x0613u);
    // 150 bytes become 300 hex characters, two per byte, so characters 6 and 7 are byte 3.
    EXPECT_EQ(root["items"][0]["value"].asString().size(), 300u);
    EXPECT_EQ(root["items"][0]["value"].asString().substr(6, 2), "FA");  // FTIME_OUT_GONG = 250
}

TEST_F(SysetPageToolTest, RemoveLeavesNothing)
{
    ASSERT_EQ(run("create").rc, 0);
    struct stat st;
    // The page name is appended to "/dev/shm" as it is, so it carries its own leading slash.
    EXPECT_EQ(stat(("/dev/shm" + m_names.page).c_str(), &st), 0);
    ASSERT_EQ(run("remove").rc, 0);
    EXPECT_NE(stat(("/dev/shm" + m_names.page).c_str(), &st), 0);
    EXPECT_NE(stat(("/dev/shm" + m_names.lock).c_str(), &st), 0);
    // Named POSIX semaphores appear in /dev/shm as "sem." plus the name without its leading slash.
    EXPECT_NE(stat(("/dev/shm/sem." + m_names.create.substr(1)).c_str(), &st), 0);
    EXPECT_EQ(run("remove").rc, 0);  // nothing left to remove is no failure
}

// dump shows every adjustment (kind-2) entry from its own place and size, also
// a second one larger than the first, and one that runs past the page as
// unreadable, never reading outside its copy of the page.
TEST_F(SysetPageToolTest, DumpShowsEachAdjustmentEntryInItsPlace)
{
    struct {
        const char* what;
        unsigned int secondSize;
        const char* line;
    } cases[] = {
        {"second entry larger", 32,
         "0x80100020 kind 2 version 0x00BB size 32 BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\n"},
        {"second entry past the page", 0xFFFF, "0x80100020 kind 2 unreadable (8)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two kind-2 entries: 16 bytes of 0xAA, then the second of 0xBB.
        std::vector<unsigned char> page(SYSETPAGE_SIZE, 0);
        // Each entry is an id and a data size; the second size comes from the case, and 0xFFFF
        // runs past the page end.
        const unsigned int entries[2][2] = {{0x80000010u, 16u}, {0x80100020u, c.secondSize}};
        page[0] = 1;
        page[1] = 12;
        // Entries start at offset 3 and each takes 6 bytes: a 4-byte little-endian id, then a
        // 2-byte little-endian size. The two entries fill offsets 3 to 14, the 0xAA data fills 15
        // to 30, and 0xBB fills the rest.
        unsigned int at = 3;
        for (const auto& e : entries) {
            for (unsigned int b = 0; b < 4; ++b) {
                page[at++] = static_cast<unsigned char>(e[0] >> (8 * b));
            }
            page[at++] = static_cast<unsigned char>(e[1]);
            page[at++] = static_cast<unsigned char>(e[1] >> 8);
        }
        for (unsigned int i = 0; i < 16; ++i) {
            page[at++] = 0xAA;
        }
        while (at < SYSETPAGE_SIZE) {
            page[at++] = 0xBB;
        }
        // The page is built from these raw bytes by the writer, not by the tool, so dump sees
        // exactly this layout.
        CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
        ASSERT_TRUE(writer.create(page.data())) << writer.error();
        SRun r = run("dump");
        EXPECT_EQ(r.rc, 0) << r.out.substr(0, 300);
        EXPECT_NE(r.out.find("0x80000010 kind 2 version 0x00AA size 16 AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"),
                  std::string::npos)
            << r.out.substr(0, 300);
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out.substr(0, 300);
    }
}

// Block files that are not regular files, or larger than the block, are
// refused by name before they are read, within a small address space.
TEST_F(SysetPageToolTest, HostileBlockFilesAreRefused)
{
    ASSERT_EQ(run("create").rc, 0);
    // Run inside m_dir, truncate makes 3 GiB files (3221225472 bytes) without writing data, named
    // 7 and sub/7, next to a fifo.
    ASSERT_EQ(hmitest::CTestChildProcess::shell("mkfifo fifo && truncate -s 3G 7 && mkdir sub && truncate -s 3G sub/7",
                                                m_dir),
              0);
    struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"set-block 7 /dev/zero", "'/dev/zero' is not a regular file"},
        {"set-block 7 " + m_dir + "/fifo", "'" + m_dir + "/fifo' is not a regular file"},
        {"set-block 7 " + m_dir + "/7", "'" + m_dir + "/7' has 3221225472 bytes, block 7 has 150"},
        {"create --blocks " + m_dir + "/sub", "'" + m_dir + "/sub/7' has 3221225472 bytes, block 7 has 150"},
        {"set-block 7 " + m_dir, "'" + m_dir + "' is not a regular file"},
    };
    for (const auto& c : cases) {
        // The prefix limits the address space and kills the tool after 30 seconds. Reading
        // /dev/zero or a 3 GiB file into memory could not finish, so the refusal has to come
        // before reading.
        SRun r = run(c.args, std::string(hmitest::addressSpaceLimitShell()) + "exec timeout -s KILL 30 ");
        EXPECT_EQ(r.rc, 1) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
        // Exactly one line of output: the refusal message and nothing else.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

// Objects another user made under the page's names are refused with one line
// naming the object, its owner and mode; remove --force clears them.
TEST_F(SysetPageToolTest, ObjectsOfOtherUsersAreRefused)
{
    // Switching to uid and gid 65534 needs root, so the test is skipped otherwise.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const std::string path = "/dev/shm" + m_names.page;
    // The child drops to uid and gid 65534 and creates the page file with mode 0666. It returns 90
    // if it cannot switch identity, and 1 if creating the file fails.
    ASSERT_EQ(runChild([path] {
                  if (setgid(65534) != 0 || setuid(65534) != 0) {
                      return 90;
                  }
                  FILE* f = fopen(path.c_str(), "w");
                  return f != nullptr && fchmod(fileno(f), 0666) == 0 && fclose(f) == 0 ? 0 : 1;
              }, 30),
              0);
    SRun r = run("create");
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_NE(r.out.find("sysetpage: the page '" + m_names.page + "' (owner uid 65534, mode 0666)"), std::string::npos)
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // Plain remove refuses the foreign object and points to --force; the file is still there
    // afterwards.
    r = run("remove");
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_NE(r.out.find("remove --force"), std::string::npos) << r.out;
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(run("remove --force").rc, 0);
    EXPECT_NE(stat(path.c_str(), &st), 0);
    // Made anew, the objects are this user's alone, or readable by a group.
    ASSERT_EQ(run("create --group 65534").rc, 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // With --group, the page is made with mode 0640 and that group.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_gid, 65534u);
    // A group name that does not resolve makes create fail with exit 1.
    EXPECT_EQ(run("create --group no-such-group-here").rc, 1);
}
