// The coding sources: block files, the settings page with the fallback to the
// defaults, and the coding service publishing the service numbers.
#include "CCarCfgService.h"
#include "CFileBinaryStream.h"
#include "CMxbBinaryStream.h"
#include "CodingFeature.h"
#include "CodingTestUtil.h"
#include "SysetDefaults.h"

#include "HmiDiagCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace coding_test;

namespace {

typedef THmiString<char> Str;

CODING_FEATURE record(const char* file, unsigned short caf)
{
    CODING_FEATURE r;
    memset(&r, 0, sizeof r);
    r.pszFileName = file;
    r.pszName = "P";
    r.nCafId = caf;
    return r;
}

Str property(CSystemPropertyService& svc, unsigned int id)
{
    Str s("unset");
    svc.getSystemProperty<Str>(id, s);
    return s;
}

const char* const kSource = "framework/lib/carcfg/CMxbBinaryStream";

} // namespace

TEST(FileBinaryStream, OpensSizesAndReadsBlockFiles)
{
    CTempDir dir;
    dir.write("HMI", pattern(150, 3));
    dir.write("EMPTY", Bytes());
    struct SCase {
        const char* file;
        bool bOpens;
        unsigned int nSize;
        unsigned int nRead;
        bool bReads;
    };
    const SCase cases[] = {
        {"HMI", true, 150, 150, true},    // the whole block
        {"HMI", true, 150, 100, true},    // a longer file: the requested bytes
        {"HMI", true, 150, 151, false},   // a shorter file fails
        {"EMPTY", true, 0, 1, false},     // empty
        {"MISSING", false, 0, 0, false},  // no such file
        {nullptr, false, 0, 0, false},    // a record outside any block
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "(null)");
        CFileBinaryStream stream(Str(dir.path().c_str()));
        CODING_FEATURE r = record(c.file, 0x3000);
        ASSERT_EQ(stream.openCodingBlock(&r), c.bOpens);
        EXPECT_EQ(stream.getCodingBlockSize(), c.nSize);
        if (c.bOpens) {
            Bytes buf(c.nRead + 1, 0xEE);
            EXPECT_EQ(stream.readCodingBlock(buf.data(), c.nRead), c.bReads);
            if (c.bReads) {
                EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.nRead, pattern(150, 3).begin()));
                EXPECT_EQ(buf[c.nRead], 0xEE);
            }
        }
    }
    CFileBinaryStream stream(Str(dir.path().c_str()));
    EXPECT_FALSE(stream.openCodingBlock(nullptr));
    Str n;
    stream.getTelefonNumberSDARS(n);
    EXPECT_EQ(n, "SDARS");
    stream.getTelefonNumberEmergencyServices(n);
    EXPECT_EQ(n, "EMERGENCY");
}

// Blocks and service numbers from a real page; numbers published as properties.
TEST(CarCfgService, ReadsBlocksAndNumbersFromThePage)
{
    CPropertyHost host;
    CTestPage page;
    ASSERT_TRUE(page.setValue(7, pattern(150, 11)));
    Bytes full(51, '7');                                   // 51 digits, no NUL
    Bytes empty(51, 0);
    empty[1] = '5';                                        // first byte NUL: empty
    Bytes dealer(51, 0);
    memcpy(dealer.data(), "0800123", 7);
    ASSERT_TRUE(page.setValue(0xF0004001, full));
    ASSERT_TRUE(page.setValue(0xF0004004, empty));
    ASSERT_TRUE(page.setValue(0xF0004002, dealer));
    ASSERT_TRUE(page.setValue(0xF0004005, full));
    ASSERT_TRUE(page.write());

    CHmiDiagCapture cap;
    CCarCfgService service(page.page(), page.lock());
    EXPECT_TRUE(service.isAttached());
    EXPECT_EQ(service.getDataVersion(), 0x0613);
    EXPECT_TRUE(cap.asserts().empty());
    EXPECT_EQ(property(host.service(), 0x0100003B), Str(std::string(51, '7')));
    EXPECT_EQ(property(host.service(), 0x0100003E), "");
    EXPECT_EQ(property(host.service(), 0x0100003C), "0800123");
    EXPECT_EQ(property(host.service(), 0x0100003D), ""); // the default: empty
    EXPECT_EQ(property(host.service(), 0x0100003F), Str(std::string(36, '7')));

    CODING_FEATURE hmi = record("HMI", 0x3000);
    IBinaryStream* stream = service.openBinaryStream(&hmi);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->getCodingBlockSize(), 150u);
    Bytes buf(150);
    EXPECT_TRUE(stream->readCodingBlock(buf.data(), 150));
    EXPECT_EQ(buf, pattern(150, 11));
    service.closeBinaryStream(stream);
    EXPECT_EQ(service.openBinaryStream(nullptr), nullptr);
    service.closeBinaryStream(nullptr);

    // An unknown CAF: size 0 and a console line; the read does nothing and
    // says so.
    CODING_FEATURE other = record("X", 0x2FFF);
    stream = service.openBinaryStream(&other);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getCodingBlockSize(), 0u);
    EXPECT_TRUE(cap.printed("-> CMxbBinaryStream::getCodingBlockSize(0x00002FFF)"));
    buf.assign(150, 0xEE);
    EXPECT_FALSE(stream->readCodingBlock(buf.data(), 150));
    EXPECT_TRUE(cap.printed("-> CMxbBinaryStream::readCodingBlock(0x00002FFF)"));
    EXPECT_EQ(buf[0], 0xEE);
    service.closeBinaryStream(stream);
}

// Runs in a fresh process (see NoPageInAFreshProcess): a snapshot parsed by
// an earlier test would otherwise still answer.
TEST(DISABLED_CarCfgFresh, NoPageMeansNoStreamsAndEmptyNumbers)
{
    CTestPage page; // never written
    CPropertyHost host;
    CHmiDiagCapture cap;
    CCarCfgService service(page.page(), page.lock());
    EXPECT_FALSE(service.isAttached());
    EXPECT_EQ(service.getDataVersion(), 0);
    ASSERT_TRUE(cap.hasAssert("false", "[CCarCfgService] Unable to access syset page!"));
    EXPECT_EQ(cap.asserts()[0].file, "framework/lib/carcfg/CCarCfgService");
    CODING_FEATURE hmi = record("HMI", 0x3000);
    EXPECT_EQ(service.openBinaryStream(&hmi), nullptr);
    for (unsigned int id = 0x0100003B; id <= 0x0100003F; ++id) {
        EXPECT_EQ(property(host.service(), id), "") << std::hex << id;
    }
    // 0xF0004001: the emergency number's read failed.
    EXPECT_TRUE(cap.hasAssert("false", "SysetPageGetSh_getBuffer for id 0xF0004001 failed"));
}

TEST(CarCfgService, NoPageInAFreshProcess)
{
    const int rc = syset_test::runChild([] {
        execl("/proc/self/exe", "carcfg_tests", "--gtest_filter=DISABLED_CarCfgFresh.*",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        return 99;
    });
    EXPECT_EQ(rc, 0);
}

// The fallback to the defaults and the size reports of the page read.
TEST(MxbBinaryStream, PageReadReportsAndDefaults)
{
    CTestPage page;
    // Item 7 only 100 bytes long on the page; item 5 missing; item 3 present.
    CSysetPageImage image;
    Bytes item7(102, 0x55);
    item7[0] = 0x13;
    item7[1] = 0x06;
    ASSERT_TRUE(image.addItem(7, item7.data(), 102));
    Bytes item3(152, 0x33);
    item3[0] = 0x13;
    item3[1] = 0x06;
    ASSERT_TRUE(image.addItem(3, item3.data(), 152));
    std::vector<unsigned char> raw(SYSETPAGE_SIZE);
    ASSERT_TRUE(image.build(raw.data()));
    CSysetPageWriter writer(page.page(), page.lock());
    ASSERT_TRUE(writer.create(raw.data()));
    ASSERT_EQ(SysetPageGetSh_attach(page.page(), page.lock()), 0);

    const unsigned char* def = nullptr;
    unsigned int defLen = 0;
    ASSERT_EQ(hxuSysetDefaults_getBuffer(5, &def, &defLen), 0);
    ASSERT_EQ(defLen, 150u);

    struct SCase {
        unsigned int id;
        unsigned int length;
        const char* message;      // the expected report, null: none
        int expectedFill;         // -1: the defaults; else every requested byte
        bool bRead;               // exactly the requested bytes were delivered
    };
    const SCase cases[] = {
        {3, 150, nullptr, 0x33, true},
        {7, 150, "SysetPageGetSh_getBuffer for id 7 : size 100 != len 150 ", 0x55, false},
        {5, 150, "hxuSysetDefaults_getBuffer for id 5 : len 150 ", -1, true},
        {5, 20, "hxuSysetDefaults_getBuffer for id 5 : len 150 ", -1, false}, // a longer default is cut
        {0x3D, 8, "hxuSysetDefaults_getBuffer failed with INVALID_ID", 0xEE, false},
        {3, 20, "SysetPageGetSh_getBuffer for id 0x00000003 failed", 0xEE, false}, // too small for the item
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.length);
        CHmiDiagCapture cap;
        Bytes buf(c.length + 16, 0xEE);
        EXPECT_EQ(CMxbBinaryStream::getCodingFromSyset2(c.id, buf.data(), c.length, 0x0613), c.bRead);
        if (c.message == nullptr) {
            EXPECT_TRUE(cap.asserts().empty());
        } else {
            ASSERT_TRUE(cap.hasAssert("false", c.message));
            EXPECT_EQ(cap.asserts()[0].file, kSource);
            EXPECT_EQ(cap.asserts()[0].function, "getCodingFromSyset2");
        }
        const unsigned int delivered = c.id == 7 ? 100 : c.length;
        for (unsigned int i = 0; i < delivered; ++i) {
            ASSERT_EQ(buf[i], c.expectedFill < 0 ? def[i] : c.expectedFill) << i;
        }
        for (unsigned int i = c.length; i < buf.size(); ++i) {
            ASSERT_EQ(buf[i], 0xEE) << i; // nothing past the requested length
        }
    }
}
