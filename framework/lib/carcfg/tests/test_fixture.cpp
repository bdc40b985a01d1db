// HMI_WRITE_FIXTURES=1 writes fixtures/settings-page.bin instead of comparing with it.
// A settings-page image with items of every kind, compared byte for byte with
// the committed image, and read back through the page parser, so that every
// architecture builds and reads the same page.
#include "CSysetPageImage.h"
#include "HmiTestFiles.h"
#include "HmiTestFixture.h"
#include "SysetPageGet.h"
#include "SysetPageTestUtil.h"
#include "SysetPageTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;
using syset_test::versioned;

const std::string kFixture = std::string(FIXTURE_DIR) + "/settings-page.bin";
const unsigned int kKey = 0xF0004001u;

// Item 1 (version 0x0612, 10 bytes 0x10..0x19), item 5 (version 0x0401, byte
// 64 = 0xA5), the adjustment block (version 2, bytes 20-21 = 0xAB 0xCD) and a
// key without version.
Bytes buildPage()
{
    CSysetPageImage image;
    Bytes one(10);
    for (unsigned int i = 0; i < one.size(); ++i) {
        one[i] = static_cast<unsigned char>(0x10 + i);
    }
    Bytes five(150, 0);
    five[64] = 0xA5;
    Bytes adj(64, 0);
    adj[8] = 2;
    adj[20] = 0xAB;
    adj[21] = 0xCD;
    const Bytes key = {'1', '1', '2', 0};
    const Bytes oneItem = versioned(0x0612, one);
    const Bytes fiveItem = versioned(0x0401, five);
    EXPECT_TRUE(image.addItem(1, oneItem.data(), static_cast<unsigned int>(oneItem.size())));
    EXPECT_TRUE(image.addItem(5, fiveItem.data(), static_cast<unsigned int>(fiveItem.size())));
    EXPECT_TRUE(image.addItem(SysetId_makeRange(0, 64), adj.data(), static_cast<unsigned int>(adj.size())));
    EXPECT_TRUE(image.addItem(kKey, key.data(), static_cast<unsigned int>(key.size())));
    Bytes page(SYSETPAGE_SIZE, 0xEE);
    EXPECT_TRUE(image.build(page.data()));
    return page;
}

} // namespace

TEST(CarCfgFixture, SettingsPageImageIsTheSameOnEveryArchitecture)
{
    EXPECT_EQ("", hmitest::compareWithFixture(kFixture, buildPage()));

    const Bytes page = hmitest::readFile(kFixture);
    ASSERT_EQ(page.size(), static_cast<size_t>(SYSETPAGE_SIZE));
    SSysetPage parsed;
    ASSERT_EQ(SysetPageGet_init(&parsed, page.data()), SYSET_OK);
    unsigned short length = 0;
    const unsigned char* table = nullptr;
    ASSERT_EQ(SysetPageGet_getLookupTable(&parsed, &length, &table), SYSET_OK);
    EXPECT_EQ(length, 4 * 6);

    unsigned short version = 0;
    EXPECT_EQ(SysetPageGet_getDataVersion(&parsed, 1, &version), SYSET_OK);
    EXPECT_EQ(version, 0x0612);
    unsigned char buffer[16] = {};
    unsigned int size = 0;
    ASSERT_EQ(SysetPageGet_getBuffer(&parsed, 1, 0x0612, buffer, sizeof buffer, &size), SYSET_OK);
    ASSERT_EQ(size, 10u);
    EXPECT_EQ(buffer[0], 0x10);
    EXPECT_EQ(buffer[9], 0x19);

    struct {
        unsigned int id;
        unsigned short version;
        unsigned int value;
    } values[] = {
        {SysetId_makeBufferField(1, 2, 4), 0x0600, 0x15141312u}, // a field of item 1, little-endian
        {SysetId_makeBitField(5, 64, 0xF0), 0x0400, 0xAu},      // masked byte of item 5, shifted down
        {SysetId_makeRange(20, 2), 2, 0xCDABu},                  // bytes of the adjustment block
        {kKey, 0, 0x00323131u},                                  // a key without version
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.id);
        unsigned int value = 0;
        EXPECT_EQ(SysetPageGet_getValue(&parsed, v.id, v.version, &value), SYSET_OK);
        EXPECT_EQ(value, v.value);
    }
    ASSERT_EQ(SysetPageGet_getBuffer(&parsed, kKey, 0, buffer, sizeof buffer, &size), SYSET_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size), std::string("112\0", 4));
}
