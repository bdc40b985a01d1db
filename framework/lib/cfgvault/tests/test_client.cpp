// The registry service: forwarding, registered clients and the profile
// operations; the registry packets.
#include "CCfgVault.h"
#include "CCfgVaultClient.h"
#include "CHmiRegCode.h"
#include "CHmiRsApplication.h"
#include "CHmiRsDataRecord.h"
#include "CHmiRsHandleArray.h"
#include "CHmiRsHandleCmd.h"
#include "CTestTempDir.h"
#include "HmiDiagCapture.h"
#include "HmiStreamIO.h"
#include "HmiTestFiles.h"
#include "ICfgVaultClient.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const unsigned int kBuild = 7;

// An application that keeps one integer per profile at sub key 1.
class CProfileApp : public ICfgVaultClient {
public:
    // CProfileApp keeps a reference to the service, so the service must outlive it. Each callback
    // calls back into that same service from inside backupToRegistry, restoreFromRegistry or
    // deleteUserdataFromRegistry.
    CProfileApp(ICfgVaultService& service, unsigned short appID) : m_service(service), m_nAppID(appID) {}
    unsigned short getRegistryAppID() override { return m_nAppID; }
    // Writes value at sub key 1 under the car key handle the service passes in. The restore tests
    // later compare restored against this value.
    void onBackup(unsigned int appHandle, unsigned int carKeyHandle) override
    {
        calls.push_back({'B', appHandle, carKeyHandle});
        m_service.regWriteProfileInt(carKeyHandle, 1, value);
    }
    void onRestore(unsigned int appHandle, unsigned int carKeyHandle) override
    {
        calls.push_back({'R', appHandle, carKeyHandle});
        restored = 0;
        m_service.regReadProfileInt(carKeyHandle, 1, restored);
    }
    void onDeleteUserdata(unsigned int appHandle, unsigned int carKeyHandle) override
    {
        calls.push_back({'D', appHandle, carKeyHandle});
        m_service.regkeyDelete(carKeyHandle, 1);
    }

    // One record per callback: 'B', 'R' or 'D', plus the two handles the service passed.
    struct SCall {
        char op;
        unsigned int appHandle;
        unsigned int carKeyHandle;
    };
    std::vector<SCall> calls;
    // value is what the next backup writes. restored is what the last restore read, or 0 when that
    // read failed.
    unsigned int value = 0;
    unsigned int restored = 0;

private:
    ICfgVaultService& m_service;
    unsigned short m_nAppID;
};

// Each test gets a fresh temporary directory and a service whose registry is allocated on "vault"
// inside it.
class CfgVaultClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_service.allocRegistry("hmi", m_dir.file("vault").c_str(), m_dir.path().c_str(), 0, kBuild));
    }
    // file("") is the base store file and file(".0") the numbered copy. The tests use them to see
    // which files a flush left behind.
    std::string file(const char* suffix) const { return m_dir.file("vault.ffs") + suffix; }

    hmitest::CTestTempDir m_dir;
    CCfgVaultClient m_service;
};

TEST_F(CfgVaultClientTest, BackupAndRestoreOverRegisteredClients)
{
    CProfileApp a(m_service, 20);
    CProfileApp b(m_service, 21);
    m_service.registerClient(&a);
    m_service.registerClient(&a); // once only
    m_service.registerClient(&b);
    m_service.registerClient(nullptr);
    a.value = 111;
    b.value = 222;

    // Collects the assertion reports raised while it lives. The tests check that none were raised,
    // or count given expressions.
    CHmiDiagCapture cap;
    m_service.backupToRegistry(3);
    ASSERT_EQ(1u, a.calls.size());
    ASSERT_EQ(1u, b.calls.size());
    EXPECT_EQ('B', a.calls[0].op);
    EXPECT_TRUE(cap.asserts().empty());
    EXPECT_TRUE(hmitest::exists(file(""))); // backup flushes

    // Restore reads car key 3 through read handles.
    m_service.restoreFromRegistry(3);
    EXPECT_EQ(111u, a.restored);
    EXPECT_EQ(222u, b.restored);
    // Car key 4 was never backed up, so the read fails and restored is 0.
    m_service.restoreFromRegistry(4);
    EXPECT_EQ(0u, a.restored);
    EXPECT_TRUE(cap.asserts().empty());

    // Profiles survive a restart of the service.
    ASSERT_TRUE(m_service.freeRegistry());
    // The registry is allocated again on the same store file, this time with an empty third
    // argument. The profile of car key 3 is still read back.
    ASSERT_TRUE(m_service.allocRegistry("hmi", m_dir.file("vault").c_str(), "", 0, kBuild));
    m_service.unregisterClient(&b);
    m_service.restoreFromRegistry(3);
    EXPECT_EQ(111u, a.restored);
    EXPECT_EQ(3u, b.calls.size());
}

TEST_F(CfgVaultClientTest, InvalidKeyAndBusyApplication)
{
    CProfileApp a(m_service, 20);
    CProfileApp busy(m_service, 21);
    CProfileApp c(m_service, 22);
    m_service.registerClient(&a);
    m_service.registerClient(&busy);
    m_service.registerClient(&c);

    CHmiDiagCapture cap;
    // An invalid ignition key raises one assert. No client gets a callback, and no store file is
    // written.
    m_service.backupToRegistry(HKEY_INVALID);
    EXPECT_EQ(1u, cap.countAssert("HKEY_INVALID != regIgnitionKey"));
    EXPECT_TRUE(a.calls.empty());
    EXPECT_FALSE(hmitest::exists(file("")));

    // Application 21 has a writer elsewhere: no handles for it, the others go on.
    unsigned int writer = m_service.regKeyOpen(21, true);
    ASSERT_NE(HKEY_INVALID, writer);
    cap.clear();
    m_service.backupToRegistry(2);
    EXPECT_EQ(1u, a.calls.size());
    EXPECT_TRUE(busy.calls.empty());
    EXPECT_EQ(1u, c.calls.size());
    EXPECT_EQ(1u, cap.countAssert("HKEY_INVALID != appKey"));
    EXPECT_EQ(1u, cap.countAssert("HKEY_INVALID != regKey"));
    EXPECT_EQ(1u, cap.countAssert("regKeyClose(appKey)"));
    // Each of these reports names the client's own source path as its file.
    for (const auto& r : cap.asserts()) {
        if (r.expression.find("HKEY_INVALID") == 0 || r.expression == "regKeyClose(appKey)") {
            EXPECT_EQ("framework/lib/cfgvault/CCfgVaultClient", r.file);
        }
    }
}

// An ignition key that does not fit 16 bits names no car key: it is refused
// like any key out of range, never cut down to another driver's car key.
TEST_F(CfgVaultClientTest, IgnitionKeysBeyondSixteenBitsAreRefused)
{
    CProfileApp a(m_service, 20);
    m_service.registerClient(&a);
    a.value = 111;
    // Car keys 1 and 3 are seeded with 111. The call log is then cleared, so only the loop's calls
    // are counted.
    m_service.backupToRegistry(1);
    m_service.backupToRegistry(3);
    a.calls.clear();

    // Cut to 16 bits, 0x10001 and 0x10003 would become car keys 1 and 3, 0x10000 would become 0
    // and 0xFFFFFFFF would become 0xFFFF. The test expects none of them to reach a client: backup
    // and restore each raise one regKey report, two in all.
    for (unsigned int key : {0x10001u, 0x10003u, 0x10000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(key);
        a.value = 999;
        CHmiDiagCapture cap;
        m_service.backupToRegistry(key);
        m_service.restoreFromRegistry(key);
        EXPECT_TRUE(a.calls.empty());
        EXPECT_EQ(2u, cap.countAssert("HKEY_INVALID != regKey"));
        // The profiles of car keys 1 and 3 are untouched.
        for (unsigned int carKey : {1u, 3u}) {
            m_service.restoreFromRegistry(carKey);
            EXPECT_EQ(111u, a.restored);
        }
        a.calls.clear();
    }
}

TEST_F(CfgVaultClientTest, DeleteUserdataVisitsCarKeysOneToFour)
{
    // The store opens with the first handle.
    ASSERT_TRUE(m_service.regKeyClose(m_service.regKeyOpen(1, false)));
    CHmiDiagCapture cap;
    // No clients: still two forced flushes (base file, then ".0").
    EXPECT_TRUE(m_service.deleteUserdataFromRegistry());
    EXPECT_TRUE(hmitest::exists(file("")));
    EXPECT_TRUE(hmitest::exists(file(".0")));

    CProfileApp a(m_service, 30);
    m_service.registerClient(&a);
    a.value = 5;
    m_service.backupToRegistry(1);
    m_service.backupToRegistry(4);
    a.calls.clear();
    EXPECT_TRUE(m_service.deleteUserdataFromRegistry());
    // One call for each of car keys 1 to 4, although only 1 and 4 were backed up.
    ASSERT_EQ(4u, a.calls.size());
    for (const auto& call : a.calls) {
        EXPECT_EQ('D', call.op);
    }
    EXPECT_TRUE(cap.asserts().empty());
    m_service.restoreFromRegistry(1);
    EXPECT_EQ(0u, a.restored);

    // A busy application makes the result false.
    unsigned int writer = m_service.regKeyOpen(30, true);
    ASSERT_NE(HKEY_INVALID, writer);
    EXPECT_FALSE(m_service.deleteUserdataFromRegistry());
    EXPECT_TRUE(cap.hasAssert("HKEY_INVALID != appKey"));
}

TEST(CfgVaultClient, KeysAndMissingRegistry)
{
    // No registry is allocated on this service for the whole test.
    CCfgVaultClient service;
    std::vector<unsigned int> keys;
    // getFirstKey and getNextKey walk the car keys until END_KEY; the walk yields exactly 1 to 4.
    for (unsigned int k = service.getFirstKey(); k != CCfgVaultClient::END_KEY; k = service.getNextKey(k)) {
        keys.push_back(k);
    }
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 3, 4}), keys);

    CHmiDiagCapture cap;
    // A key outside 1 to 4 returns END_KEY and raises a single "false" report.
    EXPECT_EQ(CCfgVaultClient::END_KEY, service.getNextKey(7));
    EXPECT_EQ(1u, cap.countAssert("false"));

    // An empty name or an empty store path makes allocRegistry fail, so the calls below run
    // without a registry.
    EXPECT_FALSE(service.allocRegistry("", "/tmp/x", "", 0, 1));
    EXPECT_FALSE(service.allocRegistry("name", "", "", 0, 1));
    unsigned int v = 0;
    EXPECT_EQ(HKEY_INVALID, service.regKeyOpen(1, true));
    EXPECT_FALSE(service.regReadProfileInt(2, 1, v));
    EXPECT_FALSE(service.regFlush(true));
    // The test expects three reports of the missing registry in all, matching the three calls that
    // fail above.
    EXPECT_EQ(3u, cap.countAssert("nullptr != m_pRegistry"));
    // freeRegistry returns true even when no registry was ever allocated.
    EXPECT_TRUE(service.freeRegistry());
}

// Signed integers and floats go through the unsigned slot as their bit
// patterns and come back unchanged, also after a flush and a fresh registry
// on the same store; committed values only are seen by a reader.
TEST_F(CfgVaultClientTest, TypedHelpersRoundTripThroughTheStore)
{
    // Edge values: -1, INT_MAX and INT_MIN; among the floats -0.0, the largest finite float and
    // the smallest denormal. Any conversion by value instead of by bits would change one of them.
    const int ints[] = {0, -1, -40, 2147483647, -2147483647 - 1};
    const float floats[] = {0.0f, -0.0f, -12.5f, 3.4028235e38f, 1.0e-45f};
    const unsigned int h = m_service.regKeyOpen(42, true);
    ASSERT_NE(0u, h);
    // Sub keys 10 to 14 hold the ints, 20 to 24 the floats, and 30 the bool.
    for (unsigned short i = 0; i < 5; ++i) {
        ASSERT_TRUE(regWriteProfileSigned(m_service, h, static_cast<unsigned short>(10 + i), ints[i]));
        ASSERT_TRUE(regWriteProfileFloat(m_service, h, static_cast<unsigned short>(20 + i), floats[i]));
    }
    ASSERT_TRUE(regWriteProfileBool(m_service, h, 30, true));
    unsigned int raw = 0;
    ASSERT_TRUE(m_service.regReadProfileInt(h, 12, raw));
    EXPECT_EQ(0xFFFFFFD8u, raw); // -40, two's complement
    // The commit comes before the flush so the written values are what the flush stores. The
    // second service then finds them through a read handle.
    ASSERT_TRUE(m_service.regKeyCommit(h));
    ASSERT_TRUE(m_service.regFlush(false));
    ASSERT_TRUE(m_service.regKeyClose(h));
    ASSERT_TRUE(m_service.freeRegistry());

    // A second service on the same store, opened after the first freed its registry.
    CCfgVaultClient again;
    ASSERT_TRUE(again.allocRegistry("hmi", m_dir.file("vault").c_str(), m_dir.path().c_str(), 0, kBuild));
    const unsigned int r = again.regKeyOpen(42, false);
    ASSERT_NE(0u, r);
    for (unsigned short i = 0; i < 5; ++i) {
        // 7 matches none of the stored values, so a read that did not assign would fail the
        // equality checks.
        int n = 7;
        float f = 7.0f;
        ASSERT_TRUE(regReadProfileSigned(again, r, static_cast<unsigned short>(10 + i), n));
        EXPECT_EQ(ints[i], n);
        ASSERT_TRUE(regReadProfileFloat(again, r, static_cast<unsigned short>(20 + i), f));
        // memcmp is needed because == treats -0.0f and 0.0f as equal.
        EXPECT_EQ(0, memcmp(&floats[i], &f, sizeof f)) << i; // bit for bit: -0.0 stays -0.0
    }
    bool b = false;
    EXPECT_TRUE(regReadProfileBool(again, r, 30, b));
    EXPECT_TRUE(b);
    int untouched = 5;
    float untouchedF = 5.0f;
    // For the missing sub key 99, both helpers return false and leave their outputs at 5.
    EXPECT_FALSE(regReadProfileSigned(again, r, 99, untouched));
    EXPECT_FALSE(regReadProfileFloat(again, r, 99, untouchedF));
    EXPECT_EQ(5, untouched);
    EXPECT_EQ(5.0f, untouchedF);
    again.regKeyClose(r);
    EXPECT_TRUE(again.freeRegistry());
}

// A registry nobody opened a handle on has never opened its store: the
// closing flush has nothing to write, succeeds without a report and leaves
// no file behind. A forced flush must write and is still refused.
TEST(CfgVaultClient, FlushOfAStoreNeverOpenedIsNotAFailure)
{
    hmitest::CTestTempDir dir;
    CCfgVaultClient service;
    ASSERT_TRUE(service.allocRegistry("hmi", dir.file("vault").c_str(), dir.path().c_str(), 0, kBuild));
    CHmiDiagCapture cap;
    // A non-forced flush of a store that was never opened returns true and creates neither file.
    EXPECT_TRUE(service.regFlush(false));
    EXPECT_TRUE(service.freeRegistry());
    EXPECT_EQ(0u, cap.countAssert("m_bOpen"));
    EXPECT_TRUE(cap.asserts().empty());
    EXPECT_FALSE(hmitest::exists(dir.file("vault.ffs")));
    EXPECT_FALSE(hmitest::exists(dir.file("vault.ffs.0")));
}

// ------------------------------------------------------------------ packets

TEST(CHmiRsPacket, HandleArrayRoundTrip)
{
    CHmiRsHandleArray a;
    a.setValue(0x0102);
    const CHmiRsHandleArray::SEntry entries[] = {
        {1, 2, 3, 4, 5}, {0xFFFFFFFFu, 0x80000000u, 255, 0, 1}, {7, 8, 9, 10, 11}};
    for (const auto& e : entries) {
        ASSERT_TRUE(a.add(e));
    }
    CHmiBufferStream s;
    ASSERT_TRUE(a.store(&s));
    // The length 3 + 2 + 3 * 11 = 38 fixes 11 bytes per entry. The first byte of the stream is 3.
    EXPECT_EQ(3u + 2u + 3u * 11u, s.getLength());
    EXPECT_EQ(3, s.getData()[0]);

    CHmiRsHandleArray b;
    s.rewind();
    ASSERT_TRUE(b.load(&s));
    EXPECT_EQ(0x0102, b.getValue());
    ASSERT_EQ(3, b.getCount());
    for (unsigned short i = 0; i < 3; ++i) {
        EXPECT_TRUE(entries[i] == b.getAt(i));
    }

    // Zero entries do not load; a cut entry empties the array.
    CHmiRsHandleArray empty;
    CHmiBufferStream e;
    ASSERT_TRUE(empty.store(&e));
    e.rewind();
    // An array stored with no entries fails to load. The stream one byte short also fails, and it
    // leaves the count at 0.
    EXPECT_FALSE(b.load(&e));
    CHmiBufferStream cut(s.getData(), s.getLength() - 1);
    EXPECT_FALSE(b.load(&cut));
    EXPECT_EQ(0, b.getCount());
}

TEST(CHmiRsPacket, OtherPacketsRoundTrip)
{
    const unsigned char data[] = {9, 8, 7, 6};
    CHmiRsDataRecord rec(0xA0B0C0D0u, data, sizeof data);
    CHmiRsHandleCmd cmd(0x1234, 0x55667788u);
    CHmiRsApplication app(9, 200, 3);
    unsigned char v4[4] = {0, 0, 0, 42};
    app.getTree().setRecord(CHmiRegCode::encode(REG_TYPE_UINT32, 1, 1), v4, 4);

    CHmiBufferStream s;
    ASSERT_TRUE(rec.store(&s));
    ASSERT_TRUE(cmd.store(&s));
    ASSERT_TRUE(app.store(&s));
    // Only the head of the stream is compared byte for byte. The application packet after it is
    // checked by the round trip below.
    const unsigned char head[] = {4, 0, 0, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0, 0, 4, 9, 8, 7, 6, 5, 0, 0, 0x12, 0x34};
    ASSERT_GE(s.getLength(), sizeof head);
    EXPECT_EQ(0, memcmp(head, s.getData(), sizeof head));

    s.rewind();
    CHmiRsDataRecord rec2;
    CHmiRsHandleCmd cmd2;
    CHmiRsApplication app2(0);
    ASSERT_TRUE(rec2.load(&s));
    ASSERT_TRUE(cmd2.load(&s));
    ASSERT_TRUE(app2.load(&s));
    EXPECT_EQ(0xA0B0C0D0u, rec2.getKey());
    ASSERT_EQ(4u, rec2.getLength());
    EXPECT_EQ(0, memcmp(data, rec2.getData(), 4));
    EXPECT_EQ(0x1234, cmd2.getCmd());
    EXPECT_EQ(0x55667788u, cmd2.getHandle());
    EXPECT_EQ(9, app2.getType());
    EXPECT_EQ(200, app2.getApp());
    EXPECT_EQ(3, app2.getFlags());
    EXPECT_TRUE(app2.getTree() == app.getTree());

    // A data record announcing more bytes than the stream holds does not load.
    CHmiBufferStream big;
    writeUInt8(&big, 4);
    writeUInt16(&big, 0);
    writeUInt32(&big, 1);
    // The length field claims far more than the four data bytes that follow, so load must fail
    // rather than read past the stream.
    writeUInt32(&big, 0xFFFFFFF0u);
    big.write(data, sizeof data);
    big.rewind();
    EXPECT_FALSE(rec2.load(&big));
}

} // namespace
