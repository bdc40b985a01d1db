// The flash file store: file sequence, choice of copy at open, build version,
// change detection, container and failure paths.
#include "CHmiBufferStream.h"
#include "CHmiCRC32.h"
#include "CHmiFlashFS.h"
#include "CHmiRegStream.h"
#include "CTestTempDir.h"
#include "CfgVaultTestUtil.h"
#include "HmiDiagCapture.h"
#include "HmiStreamIO.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using cfgtest::Bytes;

namespace {

const unsigned int kBuild = 0x01020304;

// Tree image with record 7 = 'marker' and the build version record.
Bytes treeImage(unsigned char marker, unsigned int build = kBuild)
{
    CHmiAvlTree tree;
    tree.setRecord(7, &marker, 1);
    tree.setRecord(CHmiFlashFS::BUILD_VERSION_KEY, &build, sizeof build);
    CHmiBufferStream s;
    tree.storeData(&s);
    return Bytes(s.getData(), s.getData() + s.getLength());
}

class FlashFSTest : public ::testing::Test {
protected:
    std::string base() const { return m_dir.file("reg.ffs"); }
    std::string path(int v) const { return v < 0 ? base() : base() + "." + std::to_string(v); }

    static unsigned char marker(CHmiFlashFS& fs)
    {
        CHmiBufferStream s;
        if (!fs.load(7, &s)) {
            return 0;
        }
        return s.getLength() == 1 ? s.getData()[0] : 0;
    }
    static void setMarker(CHmiFlashFS& fs, unsigned char m) { ASSERT_TRUE(fs.store(7, &m, 1)); }

    // Session of a store file, or 0 when it does not read.
    static unsigned int sessionOf(const std::string& p)
    {
        CHmiFlashFS::SFileInfo info;
        CHmiBufferStream image;
        return CHmiFlashFS::readFile(p.c_str(), info, image) == CHmiFlashFS::eReadOk ? info.nSession : 0;
    }

    hmitest::CTestTempDir m_dir;
};

} // namespace

TEST_F(FlashFSTest, FreshMediumWritesBaseThenAlternates)
{
    CHmiFlashFS fs(base().c_str(), kBuild);
    ASSERT_TRUE(fs.open(false));
    EXPECT_EQ(-1, fs.getVersion());
    EXPECT_EQ(0u, fs.getTree().getCount());

    struct {
        int file;
        unsigned int session;
    } steps[] = {{-1, 2}, {0, 3}, {1, 4}, {0, 5}};
    unsigned char m = 1;
    for (const auto& st : steps) {
        SCOPED_TRACE(st.session);
        setMarker(fs, m++);
        ASSERT_TRUE(fs.flush(false));
        EXPECT_EQ(st.session, sessionOf(path(st.file)));
        EXPECT_EQ(st.session, fs.getSession());
        struct stat s;
        ASSERT_EQ(0, stat(path(st.file).c_str(), &s));
        EXPECT_EQ(0600u, s.st_mode & 0777);
    }
    fs.close();

    // The newest copy is read back.
    CHmiFlashFS again(base().c_str(), kBuild);
    ASSERT_TRUE(again.open(false));
    EXPECT_EQ(4, marker(again));
    EXPECT_EQ(5u, again.getSession());
    EXPECT_EQ(1, again.getVersion());
}

TEST_F(FlashFSTest, UnchangedDataIsNotWrittenUnlessForced)
{
    CHmiFlashFS fs(base().c_str(), kBuild);
    ASSERT_TRUE(fs.open(false));
    setMarker(fs, 1);
    ASSERT_TRUE(fs.flush(false));
    ASSERT_TRUE(fs.flush(false));
    setMarker(fs, 1); // same value again
    ASSERT_TRUE(fs.flush(false));
    EXPECT_FALSE(hmitest::exists(path(0)));

    // Two forced flushes in a row write the two numbered files.
    ASSERT_TRUE(fs.flush(true));
    ASSERT_TRUE(fs.flush(true));
    EXPECT_EQ(3u, sessionOf(path(0)));
    EXPECT_EQ(4u, sessionOf(path(1)));
}

// Which copy open takes, and which file the next flush writes.
TEST_F(FlashFSTest, OpenTakesTheNewestReadableCopy)
{
    // eBadImage: CRC and container fine, the tree image inside does not load.
    enum EFile { eMissing, eGood, eBadCrc, eTruncated, eEmpty, eBadImage };
    struct {
        const char* name;
        EFile a;
        unsigned int sessionA;
        EFile b;
        unsigned int sessionB;
        EFile base;
        unsigned char takenMarker; // 0: nothing taken
        int nextFile;
    } cases[] = {
        {"both good, .1 newer", eGood, 7, eGood, 8, eGood, 0xB, 0},
        {"both good, .0 newer", eGood, 9, eGood, 8, eMissing, 0xA, 1},
        {".1 bad CRC", eGood, 7, eBadCrc, 8, eGood, 0xA, 1},
        {".0 truncated", eTruncated, 9, eGood, 8, eGood, 0xB, 0},
        {".0 empty, .1 missing", eEmpty, 9, eMissing, 0, eGood, 0xC, 0},
        {"numbered unreadable, base good", eBadCrc, 9, eTruncated, 8, eGood, 0xC, 0},
        {"only base", eMissing, 0, eMissing, 0, eGood, 0xC, 0},
        {"nothing readable", eBadCrc, 3, eBadCrc, 4, eTruncated, 0, -1},
        {"nothing at all", eMissing, 0, eMissing, 0, eMissing, 0, -1},
        {"newest image does not load", eGood, 7, eBadImage, 8, eMissing, 0xA, 1},
        {".0 newest image does not load", eBadImage, 9, eGood, 8, eGood, 0xB, 0},
        {"no numbered image loads, base good", eBadImage, 9, eBadImage, 8, eGood, 0xC, 0},
        {"no image loads at all", eBadImage, 9, eBadImage, 8, eBadImage, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&](int file, EFile kind, unsigned int session, unsigned char m) {
            hmitest::CTestTempDir::removeTree(path(file));
            // The image announces 16 bytes of records but holds 3.
            const Bytes badImage = {0, 0, 0, 16, 1, 2, 3};
            Bytes data = cfgtest::makeStoreFile(kind == eBadImage ? badImage : treeImage(m), session);
            switch (kind) {
            case eMissing:
                return;
            case eGood:
            case eBadImage:
                break;
            case eBadCrc:
                data[data.size() / 2] ^= 0x10;
                break;
            case eTruncated:
                data.resize(data.size() - 3);
                break;
            case eEmpty:
                data.clear();
                break;
            }
            ASSERT_TRUE(hmitest::writeFile(path(file), data));
        };
        make(0, c.a, c.sessionA, 0xA);
        make(1, c.b, c.sessionB, 0xB);
        make(-1, c.base, 5, 0xC);

        CHmiFlashFS fs(base().c_str(), kBuild);
        ASSERT_TRUE(fs.open(false));
        EXPECT_EQ(c.takenMarker, marker(fs));
        EXPECT_EQ(c.nextFile, fs.getVersion());
        unsigned int taken = c.takenMarker == 0xA ? c.sessionA : c.takenMarker == 0xB ? c.sessionB
                                                                : c.takenMarker == 0xC ? 5u : 1u;
        EXPECT_EQ(taken, fs.getSession());

        // The next flush goes to the file open named, with the next session,
        // and leaves the copy that was taken alone.
        Bytes before = c.takenMarker == 0xA ? hmitest::readFile(path(0))
                       : c.takenMarker == 0xB ? hmitest::readFile(path(1))
                                              : hmitest::readFile(path(-1));
        ASSERT_TRUE(fs.flush(true));
        EXPECT_EQ(taken + 1, sessionOf(path(c.nextFile)));
        if (c.takenMarker != 0) {
            int takenFile = c.takenMarker == 0xA ? 0 : c.takenMarker == 0xB ? 1 : -1;
            EXPECT_EQ(before, hmitest::readFile(path(takenFile)));
        }
    }
}

// The 4-byte length prefix of a compressed container is the file's word: a
// prefix above the limit is refused with a report (nothing the size of it is
// taken), a block that decodes to another length than announced is a failed
// expansion, and the older copy is taken.
TEST_F(FlashFSTest, ContainerLengthPrefixIsNotTrusted)
{
    struct SCase {
        const char* what;
        Bytes body; // container after the method byte
        size_t reports;
    };
    // Prefix, then an 8-bit NRV2D stream of the literals "abc" and the end marker.
    const SCase cases[] = {
        {"15-byte file announcing 2 GiB", {0xFF, 0xFF, 0xFF, 0x7F, 0, 1, 2, 3, 4, 5}, 1},
        {"prefix 4, stream of 3", {4, 0, 0, 0, 0xE1, 'a', 'b', 'c', 0x24, 0x92, 0x49, 0x25, 0x40, 0xFF}, 0},
    };
    {
        // The same stream with its true length expands.
        const Bytes body = {3, 0, 0, 0, 0xE1, 'a', 'b', 'c', 0x24, 0x92, 0x49, 0x25, 0x40, 0xFF};
        CHmiRegStream container;
        const unsigned char method = 1;
        container.write(&method, 1);
        container.write(body.data(), static_cast<unsigned int>(body.size()));
        CHmiBufferStream out;
        ASSERT_TRUE(container.uncompressTo(&out));
        EXPECT_EQ(Bytes(out.getData(), out.getData() + out.getLength()), (Bytes{'a', 'b', 'c'}));
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes newest = cfgtest::makeStoreFile({}, 0, 1, &c.body);
        ASSERT_TRUE(hmitest::writeFile(path(1), newest));
        ASSERT_TRUE(hmitest::writeFile(path(0), cfgtest::makeStoreFile(treeImage(0xA), 3)));

        CHmiDiagCapture cap;
        CHmiFlashFS::SFileInfo info;
        CHmiBufferStream image;
        EXPECT_EQ(CHmiFlashFS::eReadBadData, CHmiFlashFS::readFile(path(1).c_str(), info, image));
        EXPECT_EQ(c.reports, cap.countAssert("\"CHmiUnZip: announced uncompressed length above the limit\" && false"));

        CHmiFlashFS fs(base().c_str(), kBuild);
        ASSERT_TRUE(fs.open(false));
        EXPECT_EQ(0xA, marker(fs));
        EXPECT_EQ(1, fs.getVersion());
    }
}

TEST_F(FlashFSTest, OtherBuildVersionEmptiesTheStore)
{
    ASSERT_TRUE(hmitest::writeFile(path(0), cfgtest::makeStoreFile(treeImage(0xA, kBuild + 1), 7)));
    CHmiFlashFS fs(base().c_str(), kBuild);
    ASSERT_TRUE(fs.open(false));
    EXPECT_EQ(0, marker(fs));
    EXPECT_EQ(1u, fs.getTree().getCount()); // only the build version

    // The emptied store differs from the file, so it is written.
    ASSERT_TRUE(fs.flush(false));
    EXPECT_EQ(8u, sessionOf(path(1)));
    CHmiFlashFS again(base().c_str(), kBuild);
    ASSERT_TRUE(again.open(false));
    EXPECT_EQ(0, marker(again));
    EXPECT_EQ(8u, again.getSession());
}

TEST_F(FlashFSTest, DeletingOpenRemovesTheFiles)
{
    for (int v = -1; v <= 1; ++v) {
        ASSERT_TRUE(hmitest::writeFile(path(v), cfgtest::makeStoreFile(treeImage(0xA), 5 + v)));
    }
    CHmiFlashFS fs(base().c_str(), kBuild);
    ASSERT_TRUE(fs.open(true));
    EXPECT_EQ(-1, fs.getVersion());
    EXPECT_EQ(0, marker(fs));
    for (int v = -1; v <= 1; ++v) {
        EXPECT_FALSE(hmitest::exists(path(v)));
    }
    ASSERT_TRUE(fs.flush(false));
    EXPECT_TRUE(hmitest::exists(path(-1)));
}

TEST_F(FlashFSTest, FileThatCannotBeOpenedIsRetried)
{
    CHmiFlashFS fs(base().c_str(), kBuild);
    ASSERT_TRUE(fs.open(false));
    setMarker(fs, 1);
    ASSERT_TRUE(fs.flush(false)); // base, session 2
    setMarker(fs, 2);
    ASSERT_EQ(0, mkdir(path(0).c_str(), 0700)); // ".0" cannot be written
    {
        CHmiDiagCapture cap;
        EXPECT_FALSE(fs.flush(false));
        EXPECT_EQ(1u, cap.countAssert("false"));
    }
    EXPECT_EQ(0, fs.getVersion());
    EXPECT_EQ(2u, fs.getSession());
    rmdir(path(0).c_str());
    ASSERT_TRUE(fs.flush(false)); // the same file again, the change is still pending
    EXPECT_EQ(3u, sessionOf(path(0)));
    CHmiFlashFS again(base().c_str(), kBuild);
    ASSERT_TRUE(again.open(false));
    EXPECT_EQ(2, marker(again));
}

TEST_F(FlashFSTest, ClosedStoreRefusesAndCloseFlushes)
{
    CHmiDiagCapture cap;
    {
        CHmiFlashFS fs(base().c_str(), kBuild);
        unsigned char m = 1;
        CHmiBufferStream s;
        EXPECT_FALSE(fs.store(7, &m, 1));
        EXPECT_FALSE(fs.load(7, &s));
        EXPECT_FALSE(fs.flush(true));
        EXPECT_EQ(3u, cap.countAssert("m_bOpen"));
        EXPECT_EQ(nullptr, fs.getPath(2));
        EXPECT_EQ(nullptr, fs.getPath(-2));
        EXPECT_EQ(path(1), fs.getPath(1));

        ASSERT_TRUE(fs.open(false));
        setMarker(fs, 9);
    } // the destructor closes, which flushes
    CHmiFlashFS again(base().c_str(), kBuild);
    ASSERT_TRUE(again.open(false));
    EXPECT_EQ(9, marker(again));

    cap.clear();
    CHmiFlashFS unusable;
    EXPECT_EQ(1u, cap.countAssert("false"));
}

TEST(CHmiRegStream, ContainerForms)
{
    const unsigned char payload[] = {1, 2, 3, 4, 5, 6};
    CHmiRegStream c;
    EXPECT_FALSE(c.compressFrom(nullptr, 4, true));
    EXPECT_FALSE(c.compressFrom(payload, 0, true));
    EXPECT_EQ(0u, c.getLength());

    // Without a compressor the payload is stored.
    ASSERT_TRUE(c.compressFrom(payload, sizeof payload, true));
    ASSERT_EQ(1u + sizeof payload, c.getLength());
    EXPECT_EQ(0, c.getData()[0]);
    CHmiBufferStream out;
    ASSERT_TRUE(c.uncompressTo(&out));
    EXPECT_EQ(0, std::memcmp(payload, out.getData(), sizeof payload));
    EXPECT_EQ(0, out.tell());

    // A method byte alone does not expand; neither does a bad compressed block.
    const Bytes bad[] = {{0}, {1}, {1, 6, 0, 0, 0, 0xFF, 0xFF}, {7, 1, 0, 0}};
    for (const Bytes& b : bad) {
        CHmiRegStream r;
        r.write(b.data(), static_cast<unsigned int>(b.size()));
        CHmiBufferStream o;
        EXPECT_FALSE(r.uncompressTo(&o));
        EXPECT_EQ(0u, o.getLength());
    }
}

