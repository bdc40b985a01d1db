// The registry core: handles, working and committed copies, values, car keys.
#include "CCfgVault.h"
#include "CHmiRegCode.h"
#include "CTestTempDir.h"
#include "HmiDiagCapture.h"
#include "HmiStreamIO.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const unsigned int kBuild = 42;
const unsigned int kOwner = 1234;

THmiString<unsigned short> wide(const char* text)
{
    THmiString<unsigned short> s;
    s.format("%s", text);
    return s;
}

class RegistryHooks : public CCfgVault {
public:
    using CCfgVault::CCfgVault;
    int nAccessChanged = 0;
    std::vector<std::pair<unsigned short, unsigned short>> writes;

protected:
    void onWriteVal(unsigned short app, unsigned short code, bool, const void*, unsigned int) override
    {
        writes.emplace_back(app, code);
    }
    void onAccessChanged() override { ++nAccessChanged; }
};

class CfgVaultTest : public ::testing::Test {
protected:
    std::string store() const { return m_dir.file("vault"); }
    hmitest::CTestTempDir m_dir;
};

TEST_F(CfgVaultTest, HandleNumbersAndOneWriterPerApplication)
{
    CHmiDiagCapture cap;
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int w = reg.regInit(kOwner, 10, true, false);
    EXPECT_EQ(2u, w);
    EXPECT_EQ(HKEY_INVALID, reg.regInit(kOwner, 10, true, false)); // second writer
    unsigned int r1 = reg.regInit(kOwner, 10, false, false);
    unsigned int r2 = reg.regInit(kOwner, 10, false, false);
    EXPECT_EQ(3u, r1);
    EXPECT_EQ(4u, r2);
    EXPECT_TRUE(cap.asserts().empty()); // refusing a second writer is not a misuse

    // A writer of another application is fine; numbers are never reused.
    EXPECT_TRUE(reg.regClose(w));
    EXPECT_FALSE(reg.regClose(w));
    unsigned int w2 = reg.regInit(kOwner, 10, true, false);
    EXPECT_EQ(5u, w2);
    EXPECT_EQ(6u, reg.regInit(kOwner, 11, true, false));

    EXPECT_EQ(w2, reg.getWAccess(10)->iHandle);
    unsigned int ck = reg.regCarKeyOpen(w2, 3);
    EXPECT_EQ(ck, reg.getWAccess(10)->iHandle); // the newest write handle of the application
    EXPECT_EQ(nullptr, reg.getWAccess(12));

    // regFreeHandles removes everything of an owner.
    unsigned int other = reg.regInit(kOwner + 1, 12, false, false);
    EXPECT_EQ(5u, reg.regFreeHandles(kOwner));
    EXPECT_EQ(nullptr, reg.getAccess(w2));
    EXPECT_NE(nullptr, reg.getAccess(other));
}

TEST_F(CfgVaultTest, ApplicationIdsMapToSlots)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    struct {
        unsigned short id;
        unsigned short index;
        bool report;
    } cases[] = {{0, 0, false}, {252, 252, false}, {253, 253, false}, {254, 254, false}, {255, 254, true},
                 {300, 254, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CHmiDiagCapture cap;
        EXPECT_EQ(c.index, reg.appID2RegKeyIndex(c.id));
        EXPECT_EQ(c.report ? 1u : 0u, cap.countAssert("(!uRes && m_nMaxApp>uRes)"));
    }

    // An id of 300 writes into the entry of 254.
    CHmiDiagCapture cap;
    unsigned int w = reg.regInit(kOwner, 300, true, false);
    ASSERT_NE(HKEY_INVALID, w);
    EXPECT_EQ(254, reg.getAccess(w)->nApp);
    ASSERT_TRUE(reg.regWriteUInt32(w, 1, 77));
    ASSERT_TRUE(reg.regKeyCommit(w));
    unsigned int r = reg.regInit(kOwner, 254, false, false);
    unsigned int v = 0;
    EXPECT_TRUE(reg.regReadUInt32(r, 1, v));
    EXPECT_EQ(77u, v);
}

TEST_F(CfgVaultTest, ReadersSeeOnlyCommittedValues)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int w = reg.regInit(kOwner, 5, true, false);
    unsigned int r = reg.regInit(kOwner, 5, false, false);
    ASSERT_TRUE(reg.regWriteUInt32(w, 1, 0x12345678));

    unsigned int v = 0;
    EXPECT_TRUE(reg.regReadUInt32(w, 1, v)); // the writer sees its change
    EXPECT_EQ(0x12345678u, v);
    EXPECT_FALSE(reg.regReadUInt32(r, 1, v)); // the reader does not, yet
    ASSERT_TRUE(reg.regKeyCommit(w));
    EXPECT_TRUE(reg.regReadUInt32(r, 1, v));
    EXPECT_EQ(0x12345678u, v);

    // Closing a writer without commit drops its working copy.
    ASSERT_TRUE(reg.regWriteUInt32(w, 1, 1));
    ASSERT_TRUE(reg.regClose(w));
    w = reg.regInit(kOwner, 5, true, false);
    EXPECT_TRUE(reg.regReadUInt32(w, 1, v));
    EXPECT_EQ(0x12345678u, v);
}

// What a write handle reads through the life of its working copy: its own
// changes (an empty record too, which is never stored), the committed values
// after a commit, and again the committed values for the next writer. A
// reader sees committed values only, also across a restart.
TEST_F(CfgVaultTest, WritersReadTheirWorkingCopyThroughCommitsAndReopens)
{
    const unsigned short kApp = 9;
    {
        CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
        unsigned int w = reg.regInit(kOwner, kApp, true, false);
        const unsigned int r = reg.regInit(kOwner, kApp, false, false);
        ASSERT_TRUE(reg.regWriteUInt32(w, 1, 5));
        ASSERT_TRUE(reg.regWriteUInt32(w, 2, 0x89ABCDEF));
        ASSERT_TRUE(reg.writeVal(w, 3, REG_TYPE_STRING, nullptr, 0)); // an empty record
        CHmiBufferStream s;
        EXPECT_TRUE(reg.readVal(w, 3, REG_TYPE_STRING, s));
        EXPECT_EQ(s.getLength(), 0u);
        ASSERT_TRUE(reg.regKeyCommit(w));
        // The empty record stays in the writer's working copy, it is not committed.
        EXPECT_TRUE(reg.readVal(w, 3, REG_TYPE_STRING, s));
        EXPECT_FALSE(reg.readVal(r, 3, REG_TYPE_STRING, s));
        unsigned int v = 0;
        EXPECT_TRUE(reg.regReadUInt32(r, 2, v));
        EXPECT_EQ(v, 0x89ABCDEFu);
        EXPECT_TRUE(reg.regKeyCommit(w)); // nothing new

        ASSERT_TRUE(reg.regClose(w));
        w = reg.regInit(kOwner, kApp, true, false);
        EXPECT_FALSE(reg.readVal(w, 3, REG_TYPE_STRING, s)); // a new writer starts from the committed values
        EXPECT_TRUE(reg.regReadUInt32(w, 1, v));
        EXPECT_EQ(v, 5u);
        // Deleting a committed value, in the working copy only until the commit.
        EXPECT_TRUE(reg.keyDelete(w, 1));
        EXPECT_FALSE(reg.keyDelete(w, 1));
        EXPECT_FALSE(reg.regReadUInt32(w, 1, v));
        EXPECT_TRUE(reg.regReadUInt32(r, 1, v));
        ASSERT_TRUE(reg.regKeyCommit(w));
        EXPECT_FALSE(reg.regReadUInt32(r, 1, v));
        // A change after a commit: the writer sees it, the reader keeps the committed value.
        ASSERT_TRUE(reg.regWriteUInt32(w, 2, 7));
        EXPECT_TRUE(reg.regReadUInt32(w, 2, v));
        EXPECT_EQ(v, 7u);
        EXPECT_TRUE(reg.regReadUInt32(r, 2, v));
        EXPECT_EQ(v, 0x89ABCDEFu);
        EXPECT_EQ(reg.regFreeHandles(kOwner), 2u); // the change is never committed
        ASSERT_TRUE(reg.regFlush(true));
    }
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    const unsigned int r = reg.regInit(kOwner, kApp, false, false);
    unsigned int v = 0;
    EXPECT_FALSE(reg.regReadUInt32(r, 1, v));
    EXPECT_TRUE(reg.regReadUInt32(r, 2, v));
    EXPECT_EQ(v, 0x89ABCDEFu);
    const unsigned int w = reg.regInit(kOwner, kApp, true, false);
    EXPECT_TRUE(reg.regReadUInt32(w, 2, v));
    EXPECT_EQ(v, 0x89ABCDEFu);
}

TEST_F(CfgVaultTest, ValuesOfAllTypesPersistAcrossRestart)
{
    const unsigned char blob[] = {0, 1, 2, 0xFE, 0xFF};
    {
        CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
        unsigned int w = reg.regInit(kOwner, 7, true, false);
        unsigned int ck = reg.regCarKeyOpen(w, 15);
        ASSERT_TRUE(reg.regWriteUInt32(w, 0, 65535));
        ASSERT_TRUE(reg.regWriteUInt32(w, 1023, 65536));
        ASSERT_TRUE(reg.regWriteUInt32(ck, 0, 0xFFFFFFFFu));
        ASSERT_TRUE(reg.regWriteString(ck, 2, wide("Radio 1")));
        ASSERT_TRUE(reg.regWriteBufferStream(ck, 3, CHmiBufferStream(blob, sizeof blob)));
        ASSERT_TRUE(reg.regKeyCommit(w));
        ASSERT_TRUE(reg.regFlush(false));
        EXPECT_TRUE(hmitest::exists(store() + ".ffs"));
    }
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int r = reg.regInit(kOwner, 7, false, false);
    unsigned int ck = reg.regCarKeyOpen(r, 15);
    unsigned int v = 0;
    EXPECT_TRUE(reg.regReadUInt32(r, 0, v));
    EXPECT_EQ(65535u, v);
    EXPECT_TRUE(reg.regReadUInt32(r, 1023, v));
    EXPECT_EQ(65536u, v);
    EXPECT_FALSE(reg.regReadUInt32(r, 2, v)); // car keys are separate
    EXPECT_TRUE(reg.regReadUInt32(ck, 0, v));
    EXPECT_EQ(0xFFFFFFFFu, v);
    THmiString<unsigned short> text;
    EXPECT_TRUE(reg.regReadString(ck, 2, text));
    EXPECT_TRUE(text == wide("Radio 1"));
    CHmiBufferStream data;
    data.write("old contents that are longer", 28);
    EXPECT_TRUE(reg.regReadBufferStream(ck, 3, data));
    ASSERT_EQ(sizeof blob, data.getLength());
    EXPECT_EQ(0, memcmp(blob, data.getData(), sizeof blob));
    EXPECT_EQ(0, data.tell());

    // Another build version starts empty.
    reg.regShutdown();
    CCfgVault newer(kBuild + 1, "test", "", store().c_str(), 0);
    r = newer.regInit(kOwner, 7, false, false);
    EXPECT_FALSE(newer.regReadUInt32(r, 0, v));
}

TEST_F(CfgVaultTest, CommitWithoutChangesDoesNothing)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int w = reg.regInit(kOwner, 1, true, false);
    ASSERT_TRUE(reg.regWriteUInt32(w, 1, 1));
    ASSERT_TRUE(reg.regKeyCommit(w));
    ASSERT_TRUE(reg.regFlush(false));
    ASSERT_TRUE(reg.regKeyCommit(w));
    ASSERT_TRUE(reg.regWriteUInt32(w, 1, 1)); // same value
    ASSERT_TRUE(reg.regKeyCommit(w));
    ASSERT_TRUE(reg.regFlush(false));
    EXPECT_FALSE(hmitest::exists(store() + ".ffs.0"));
}

TEST_F(CfgVaultTest, EmptyBufferDeletesAllTypesOfTheSubKey)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int w = reg.regInit(kOwner, 1, true, false);
    const unsigned char b = 1;
    ASSERT_TRUE(reg.regWriteUInt32(w, 4, 9));
    ASSERT_TRUE(reg.regWriteString(w, 4, wide("x")));
    ASSERT_TRUE(reg.regWriteBufferStream(w, 4, CHmiBufferStream(&b, 1)));
    ASSERT_TRUE(reg.regWriteUInt32(w, 5, 9));
    EXPECT_TRUE(reg.regWriteBufferStream(w, 4, CHmiBufferStream()));

    unsigned int v = 0;
    THmiString<unsigned short> s;
    CHmiBufferStream d;
    EXPECT_FALSE(reg.regReadUInt32(w, 4, v));
    EXPECT_FALSE(reg.regReadString(w, 4, s));
    EXPECT_FALSE(reg.regReadBufferStream(w, 4, d));
    EXPECT_TRUE(reg.regReadUInt32(w, 5, v));
    EXPECT_FALSE(reg.keyDelete(w, 4)); // nothing left
    EXPECT_TRUE(reg.keyDelete(w, 5));
}

TEST_F(CfgVaultTest, CarKeyHandleRules)
{
    RegistryHooks reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int app = reg.regInit(kOwner, 3, true, false);
    EXPECT_EQ(1, reg.nAccessChanged);
    {
        CHmiDiagCapture cap;
        const char* range = "REG_CARKEY_MAX >= iCarKey && nullptr != pm && 0 < iCarKey";
        EXPECT_EQ(HKEY_INVALID, reg.regCarKeyOpen(app, 0));
        EXPECT_EQ(HKEY_INVALID, reg.regCarKeyOpen(app, 16));
        EXPECT_EQ(HKEY_INVALID, reg.regCarKeyOpen(999, 1));
        EXPECT_EQ(3u, cap.countAssert(range));
        unsigned int ck = reg.regCarKeyOpen(app, 15);
        EXPECT_NE(HKEY_INVALID, ck);
        EXPECT_EQ(HKEY_INVALID, reg.regCarKeyOpen(ck, 2)); // not below a car-key handle
        EXPECT_EQ(1u, cap.countAssert("pm->iHandle == pm->iMaster"));
        EXPECT_EQ(2, reg.nAccessChanged);
    }
    unsigned int ck1 = reg.regCarKeyOpen(app, 1);
    unsigned int ck2 = reg.regCarKeyOpen(app, 2);
    SRegHandle* h = reg.getAccess(ck2);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(app, h->iMaster);
    EXPECT_EQ(2, h->nCarKey);
    EXPECT_TRUE(h->bWrite);
    EXPECT_EQ(kOwner, h->nOwner);

    ASSERT_TRUE(reg.regWriteUInt32(ck1, 8, 11));
    ASSERT_EQ(1u, reg.writes.size());
    EXPECT_EQ(3, reg.writes[0].first);
    EXPECT_EQ(CHmiRegCode::encode(REG_TYPE_UINT32, 1, 8), reg.writes[0].second);

    // Closing a car-key handle leaves the others; closing the application
    // handle closes all of its car-key handles.
    int before = reg.nAccessChanged;
    EXPECT_TRUE(reg.regClose(ck1));
    EXPECT_NE(nullptr, reg.getAccess(ck2));
    EXPECT_TRUE(reg.regClose(app));
    EXPECT_EQ(nullptr, reg.getAccess(ck2));
    EXPECT_EQ(before + 2, reg.nAccessChanged);
}

TEST_F(CfgVaultTest, MisuseIsReportedAndRefused)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int w = reg.regInit(kOwner, 2, true, false);
    unsigned int r = reg.regInit(kOwner, 2, false, false);
    CHmiDiagCapture cap;
    unsigned int v = 0;
    EXPECT_FALSE(reg.regWriteUInt32(w, 1024, 1));
    EXPECT_EQ(1u, cap.countAssert("REG_SUBKEY_MAX >= iSubKey"));
    EXPECT_FALSE(reg.regWriteUInt32(r, 1, 1));
    EXPECT_FALSE(reg.regWriteUInt32(777, 1, 1));
    EXPECT_EQ(2u, cap.countAssert("nullptr != pa && pa->bWrite"));
    EXPECT_FALSE(reg.regReadUInt32(w, 1024, v));
    EXPECT_FALSE(reg.regReadUInt32(777, 1, v));
    EXPECT_EQ(2u, cap.countAssert("REG_SUBKEY_MAX >= iSubKey && nullptr != pa"));
    EXPECT_FALSE(reg.regKeyCommit(r));
    EXPECT_EQ(3u, cap.countAssert("nullptr != pa && pa->bWrite"));
    // An integer that is not 4 bytes or an unknown type could not be stored.
    const unsigned char two[2] = {1, 2};
    EXPECT_FALSE(reg.writeVal(w, 1, REG_TYPE_UINT32, two, 2));
    EXPECT_FALSE(reg.writeVal(w, 1, REG_TYPE_COMPACT, two, 2));
    EXPECT_EQ(2u, cap.countAssert("bWritten"));
    EXPECT_TRUE(reg.regKeyCommit(w));

    CHmiBufferStream snapshot;
    EXPECT_FALSE(reg.regStoreSnapshot(snapshot));
    EXPECT_FALSE(reg.regLoadSnapshot(snapshot));
}

TEST_F(CfgVaultTest, CarKeyCopyReplacesTheDestinationCarKey)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int app = reg.regInit(kOwner, 4, true, false);
    unsigned int src = reg.regCarKeyOpen(app, 1);
    unsigned int dst = reg.regCarKeyOpen(app, 2);
    ASSERT_TRUE(reg.regWriteUInt32(src, 1, 100));
    ASSERT_TRUE(reg.regWriteString(src, 2, wide("one")));
    ASSERT_TRUE(reg.regWriteUInt32(dst, 1, 200));
    ASSERT_TRUE(reg.regWriteUInt32(dst, 2, 200)); // the source has sub key 2 as a string only
    ASSERT_TRUE(reg.regWriteUInt32(dst, 5, 500)); // sub keys the source lacks: committed ...
    ASSERT_TRUE(reg.regKeyCommit(app));
    ASSERT_TRUE(reg.regWriteUInt32(src, 1, 101)); // uncommitted: not copied
    ASSERT_TRUE(reg.regWriteUInt32(dst, 6, 600)); // ... and uncommitted

    reg.regCarKeyCopy(4, src); // destination: the newest write handle, car key 2
    unsigned int v = 0;
    THmiString<unsigned short> s;
    EXPECT_TRUE(reg.regReadUInt32(dst, 1, v));
    EXPECT_EQ(100u, v);
    EXPECT_TRUE(reg.regReadString(dst, 2, s));
    EXPECT_TRUE(s == wide("one"));
    EXPECT_FALSE(reg.regReadUInt32(dst, 2, v)); // the whole car key is replaced
    EXPECT_FALSE(reg.regReadUInt32(dst, 5, v));
    EXPECT_FALSE(reg.regReadUInt32(dst, 6, v));

    // Readers see the copy only after the commit.
    unsigned int r = reg.regInit(kOwner, 4, false, false);
    unsigned int rck = reg.regCarKeyOpen(r, 2);
    EXPECT_TRUE(reg.regReadUInt32(rck, 1, v));
    EXPECT_EQ(200u, v);
    ASSERT_TRUE(reg.regKeyCommit(app));
    EXPECT_TRUE(reg.regReadUInt32(rck, 1, v));
    EXPECT_EQ(100u, v);

    // Without a destination writer nothing happens.
    reg.regClose(app);
    reg.regCarKeyCopy(4, rck);
    EXPECT_TRUE(reg.regReadUInt32(rck, 1, v));
    EXPECT_EQ(100u, v);
}

// Copying a car key into another application makes the destination car key
// equal to the source car key and leaves the source application's own values
// alone: only the destination is written.
TEST_F(CfgVaultTest, CarKeyCopyBetweenApplicationsKeepsTheSource)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int srcApp = reg.regInit(kOwner, 5, true, false);
    unsigned int srcKey1 = reg.regCarKeyOpen(srcApp, 1);
    unsigned int srcKey2 = reg.regCarKeyOpen(srcApp, 2);
    ASSERT_TRUE(reg.regWriteUInt32(srcKey1, 1, 111));
    ASSERT_TRUE(reg.regWriteUInt32(srcKey2, 1, 222));
    ASSERT_TRUE(reg.regKeyCommit(srcApp));

    // The destination has values of its own under car key 2 that the source
    // lacks (committed and not), and a value under car key 3.
    unsigned int dstApp = reg.regInit(kOwner, 6, true, false);
    unsigned int dstKey3 = reg.regCarKeyOpen(dstApp, 3);
    unsigned int dstKey2 = reg.regCarKeyOpen(dstApp, 2);
    ASSERT_TRUE(reg.regWriteUInt32(dstKey2, 7, 700));
    ASSERT_TRUE(reg.regWriteString(dstKey2, 1, wide("old")));
    ASSERT_TRUE(reg.regWriteUInt32(dstKey3, 7, 333));
    ASSERT_TRUE(reg.regKeyCommit(dstApp));
    ASSERT_TRUE(reg.regWriteUInt32(dstKey2, 8, 800));
    reg.regCarKeyCopy(6, srcKey1);

    unsigned int v = 0;
    THmiString<unsigned short> s;
    EXPECT_TRUE(reg.regReadUInt32(dstKey2, 1, v));
    EXPECT_EQ(111u, v);
    // Car key 2 of the destination now equals car key 1 of the source.
    EXPECT_FALSE(reg.regReadUInt32(dstKey2, 7, v));
    EXPECT_FALSE(reg.regReadUInt32(dstKey2, 8, v));
    EXPECT_FALSE(reg.regReadString(dstKey2, 1, s));
    EXPECT_TRUE(reg.regReadUInt32(dstKey3, 7, v));
    EXPECT_EQ(333u, v);
    // The source's car key 2 is still there in its working copy and after a commit.
    ASSERT_TRUE(reg.regReadUInt32(srcKey2, 1, v));
    EXPECT_EQ(222u, v);
    ASSERT_TRUE(reg.regKeyCommit(srcApp));
    unsigned int reader = reg.regInit(kOwner, 5, false, false);
    unsigned int readerKey2 = reg.regCarKeyOpen(reader, 2);
    ASSERT_TRUE(reg.regReadUInt32(readerKey2, 1, v));
    EXPECT_EQ(222u, v);
}

TEST_F(CfgVaultTest, DeleteAndShutdown)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    unsigned int w = reg.regInit(kOwner, 1, true, false);
    ASSERT_TRUE(reg.regWriteUInt32(w, 1, 5));
    ASSERT_TRUE(reg.regKeyCommit(w));
    ASSERT_TRUE(reg.regFlush(false));
    ASSERT_TRUE(hmitest::exists(store() + ".ffs"));

    // regDelete starts the files afresh; the entries stay in memory.
    ASSERT_TRUE(reg.regDelete());
    EXPECT_FALSE(hmitest::exists(store() + ".ffs"));
    unsigned int v = 0;
    EXPECT_TRUE(reg.regReadUInt32(w, 1, v));

    // After shutdown there are no entries and no handles.
    reg.regShutdown();
    CHmiDiagCapture cap;
    EXPECT_EQ(nullptr, reg.getAccess(w));
    EXPECT_EQ(HKEY_INVALID, reg.regInit(kOwner, 1, false, false));
    EXPECT_FALSE(reg.regFlush(false));
    EXPECT_EQ(1u, cap.countAssert("nullptr != m_pKeyFS"));
}

TEST_F(CfgVaultTest, ConcurrentWritersOfDifferentApplications)
{
    CCfgVault reg(kBuild, "test", "", store().c_str(), 0);
    auto worker = [&reg](unsigned short app) {
        unsigned int w = reg.regInit(kOwner, app, true, false);
        for (unsigned int i = 1; i <= 50; ++i) {
            reg.regWriteUInt32(w, 1, i);
            reg.regKeyCommit(w);
            reg.regFlush(false);
        }
        reg.regClose(w);
    };
    std::thread a(worker, 1);
    std::thread b(worker, 2);
    a.join();
    b.join();
    reg.regShutdown();

    CCfgVault again(kBuild, "test", "", store().c_str(), 0);
    for (unsigned short app = 1; app <= 2; ++app) {
        unsigned int r = again.regInit(kOwner, app, false, false);
        unsigned int v = 0;
        EXPECT_TRUE(again.regReadUInt32(r, 1, v));
        EXPECT_EQ(50u, v);
    }
}

} // namespace
