// Parsing and lookup on page images: version rules, reads, malformed images
// and mapped reads between major versions.
#include "CSysetPageImage.h"
#include "SysetCompatMap.h"
#include "SysetPageGet.h"
#include "SysetPageTestUtil.h"
#include "SysetPageTypes.h"

#include "HmiByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

using syset_test::versioned;

// Item 1 (version 0x0612): 10 bytes 0x10.., item 5 (version 0x0401) with
// byte 64 = 0x25 and byte 65 = 0x01, the adjustment block (version 2), a key.
class PageGetTest : public ::testing::Test {
protected:
    // Builds the fixture page from five items. Item 1's bytes run 0x10 to 0x19. That is why
    // ReadsBuffersAndValues finds 0x19 as its last byte, and reads its first four bytes, low byte
    // first, as 0x13121110.
    void SetUp() override
    {
        Bytes one(10);
        for (unsigned int i = 0; i < one.size(); ++i) {
            one[i] = static_cast<unsigned char>(0x10 + i);
        }
        Bytes five(150, 0);
        five[64] = 0x25;
        five[65] = 0x01;
        // Offsets in a range count from the start of this block: byte 8 is where range lookups
        // find version 2, and bytes 20 and 21 give range (20, 2) the value 0xCDAB.
        Bytes adj(64, 0);
        adj[8] = 2;
        adj[20] = 0xAB;
        adj[21] = 0xCD;
        // Read as a value, these four key bytes come out low byte first as 0x00323131.
        Bytes key = {'1', '1', '2', 0};
        add(1, versioned(0x0612, one));
        add(5, versioned(0x0401, five));
        add(9, versioned(0x0401, Bytes(100, 0)));
        add(SysetId_makeRange(0, 64), adj);
        add(0xF0004001u, key);
        rebuild();
    }
    void add(unsigned int id, const Bytes& data) { ASSERT_TRUE(m_image.addItem(id, data.data(), data.size())); }
    // Must follow any add: m_parsed points into m_page, as the lookup-table check shows, so a
    // stale parse would read the old bytes.
    void rebuild()
    {
        // Zeroed before the build, so bytes the image does not write stay 0.
        m_page.assign(SYSETPAGE_SIZE, 0);
        ASSERT_TRUE(m_image.build(m_page.data()));
        ASSERT_EQ(SysetPageGet_init(&m_parsed, m_page.data()), SYSET_OK);
    }
    CSysetPageImage m_image;
    Bytes m_page;
    // Valid only while m_page keeps its current buffer.
    SSysetPage m_parsed;
};

} // namespace

// Kind-0 items match on the major byte alone, so 0x0612 serves 0x0600 and 0x06FF but not 0x0500.
// Fields take their parent's version, ranges need the exact version, keys ignore it, and absent
// ids give SYSET_NO_ITEM before any version check.
TEST_F(PageGetTest, VersionRulesPerKind)
{
    struct {
        unsigned int id;
        unsigned short version;
        int rc;
    } cases[] = {
        {1, 0x0612, SYSET_OK},           {1, 0x0600, SYSET_OK},  // major version only
        {1, 0x06FF, SYSET_OK},           {1, 0x0500, SYSET_VERSION_MISMATCH},
        {SysetId_makeBufferField(1, 2, 3), 0x0600, SYSET_OK},     // a field has its parent's version
        {SysetId_makeBufferField(1, 2, 3), 0x0700, SYSET_VERSION_MISMATCH},
        {SysetId_makeRange(20, 2), 2, SYSET_OK},                    // exact version for ranges
        {SysetId_makeRange(20, 2), 3, SYSET_VERSION_MISMATCH},
        {SysetId_makeRange(20, 2), 0x0102, SYSET_VERSION_MISMATCH},
        {0xF0004001u, 0x1234, SYSET_OK},                            // keys are not checked
        {2, 0x0600, SYSET_NO_ITEM},
        {SysetId_makeBufferField(2, 0, 1), 0x0600, SYSET_NO_ITEM},
        {0xF0004002u, 0, SYSET_NO_ITEM},
    };
    // Each item found here fits in 64 bytes, so the only codes seen are the expected ones.
    for (const auto& c : cases) {
        unsigned char buffer[64];
        unsigned int size = 0;
        EXPECT_EQ(SysetPageGet_getBuffer(&m_parsed, c.id, c.version, buffer, sizeof buffer, &size), c.rc)
            << std::hex << c.id << " " << c.version;
    }
    // A bit field reports its parent's version (0x0401 for item 5), a range that of its block (2).
    unsigned short v = 0;
    EXPECT_EQ(SysetPageGet_getDataVersion(&m_parsed, SysetId_makeBitField(5, 64, 0x30), &v), SYSET_OK);
    EXPECT_EQ(v, 0x0401u);
    EXPECT_EQ(SysetPageGet_getDataVersion(&m_parsed, SysetId_makeRange(0, 1), &v), SYSET_OK);
    EXPECT_EQ(v, 2u);
}

TEST_F(PageGetTest, ReadsBuffersAndValues)
{
    unsigned char buffer[10];
    memset(buffer, 0xEE, sizeof buffer);
    // Preset so that the refused read can be seen to leave the size alone.
    unsigned int size = 77;
    // One byte too small: refused, nothing copied.
    EXPECT_EQ(SysetPageGet_getBuffer(&m_parsed, 1, 0x0600, buffer, 9, &size), SYSET_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer[0], 0xEEu);
    EXPECT_EQ(size, 77u);
    ASSERT_EQ(SysetPageGet_getBuffer(&m_parsed, 1, 0x0600, buffer, 10, &size), SYSET_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buffer[9], 0x19u);
    // A null buffer is refused even when the stated size would do.
    EXPECT_EQ(SysetPageGet_getBuffer(&m_parsed, 1, 0x0600, nullptr, 10, &size), SYSET_INVALID);

    // SysetPageGet_getValue fills one unsigned int. Buffer field (1, 0, 5) and the 10-byte item 1
    // are refused as too long, while four bytes still fit.
    struct {
        unsigned int id;
        unsigned short version;
        int rc;
        unsigned int value;
    } cases[] = {
        {SysetId_makeBitField(5, 64, 0x30), 0x0400, SYSET_OK, 2},  // 0x25 & 0x30 = 0x20, shifted down
        {SysetId_makeBitField(5, 64, 0xFF), 0x0400, SYSET_OK, 0x25},
        {SysetId_makeBitField(5, 65, 0x01), 0x0400, SYSET_OK, 1},
        {SysetId_makeBitField(5, 64, 0x00), 0x0400, SYSET_OK, 0x25},  // no mask: the byte as it is
        {SysetId_makeBufferField(1, 0, 4), 0x0600, SYSET_OK, 0x13121110},
        {SysetId_makeBufferField(1, 0, 5), 0x0600, SYSET_VALUE_TOO_LONG, 0},
        {SysetId_makeBufferField(1, 0, 5), 0x0500, SYSET_VERSION_MISMATCH, 0},
        {SysetId_makeRange(20, 2), 2, SYSET_OK, 0xCDAB},
        {0xF0004001u, 0, SYSET_OK, 0x00323131},
        {1, 0x0600, SYSET_VALUE_TOO_LONG, 0},
    };
    for (const auto& c : cases) {
        // Checked only on success; failures make no promise about the output.
        unsigned int value = 0xDEADBEEF;
        EXPECT_EQ(SysetPageGet_getValue(&m_parsed, c.id, c.version, &value), c.rc) << std::hex << c.id;
        if (c.rc == SYSET_OK) {
            EXPECT_EQ(value, c.value) << std::hex << c.id;
        }
    }
    // Five items with six-byte entries give 30 bytes of table. It starts at byte 3, after the
    // format byte and the 16-bit length.
    unsigned short length = 0;
    const unsigned char* table = nullptr;
    ASSERT_EQ(SysetPageGet_getLookupTable(&m_parsed, &length, &table), SYSET_OK);
    EXPECT_EQ(length, 30u);
    EXPECT_EQ(table, m_page.data() + 3);
}

// The format byte must be 1, and the table length must be whole six-byte entries that fit in the
// page. The "past the page" length works out to 8190 + 6 - 0 = 8196.
TEST(PageGetMalformed, ImagesThatCannotBeParsed)
{
    struct {
        const char* what;
        unsigned char format;
        unsigned int tableLength;
    } cases[] = {
        {"format 0", 0, 6}, {"format 2", 2, 6}, {"table not whole entries", 1, 7},
        {"table past the page", 1, 8190 + 6 - (8190 % 6)}, {"table length 0xFFFF", 1, 0xFFFF},
    };
    // Every image starts zeroed and gets only the format byte and table length, so each case is
    // rejected by the header alone.
    for (const auto& c : cases) {
        Bytes page(SYSETPAGE_SIZE, 0);
        page[0] = c.format;
        hmi_put_le16(page.data() + 1, static_cast<unsigned short>(c.tableLength));
        SSysetPage parsed;
        EXPECT_EQ(SysetPageGet_init(&parsed, page.data()), SYSET_BAD_FORMAT) << c.what;
        // After a failed init the parse is marked unusable: lookups report it as not initialised,
        // and the table is refused as invalid.
        unsigned int value = 0;
        EXPECT_EQ(SysetPageGet_getValue(&parsed, 1, 0, &value), SYSET_NOT_INITIALISED) << c.what;
        unsigned short length = 0;
        const unsigned char* table = nullptr;
        EXPECT_EQ(SysetPageGet_getLookupTable(&parsed, &length, &table), SYSET_INVALID) << c.what;
    }
    // The largest table that still fits is accepted, and nothing in it is read past the page.
    Bytes page(SYSETPAGE_SIZE, 0xFF);
    // 8184 is 1364 whole entries. Every entry is 0xFF bytes, so each has id 0xFFFFFFFF and size
    // 0xFFFF.
    page[0] = 1;
    hmi_put_le16(page.data() + 1, 8184);
    SSysetPage parsed;
    ASSERT_EQ(SysetPageGet_init(&parsed, page.data()), SYSET_OK);
    unsigned int value = 0;
    // The matching entry's size runs past the page and is reported as bad format; an absent id
    // scans the whole table and reports no item.
    EXPECT_EQ(SysetPageGet_getValue(&parsed, 0xFFFFFFFFu, 0, &value), SYSET_BAD_FORMAT);
    EXPECT_EQ(SysetPageGet_getValue(&parsed, 7, 0, &value), SYSET_NO_ITEM);
}

// Item 1 of size 6 holds a 2-byte version and 4 data bytes. Field (1, 1, 3) ends at byte 4 and is
// read, (1, 2, 3) would end at 5 and is not found. A 2-byte item has no data for a bit field.
TEST(PageGetMalformed, ItemsThatRunPastThePageOrTheirParent)
{
    struct {
        const char* what;
        std::vector<std::pair<unsigned int, unsigned int>> table;  // id, size
        unsigned int id;
        int rc;
    } cases[] = {
        {"item past the page", {{1, 9000}}, 1, SYSET_BAD_FORMAT},
        {"item behind one that ends the page", {{3, 8180}, {1, 4}}, 1, SYSET_NO_ITEM},
        {"kind 0 of size 0", {{1, 0}}, 1, SYSET_BAD_FORMAT},
        {"kind 0 of size 1", {{1, 1}}, 1, SYSET_BAD_FORMAT},
        {"kind 0 of size 2 (version only)", {{1, 2}}, 1, SYSET_OK},
        {"field past its parent", {{1, 6}}, SysetId_makeBufferField(1, 2, 3), SYSET_NO_ITEM},
        {"field at the parent's end", {{1, 6}}, SysetId_makeBufferField(1, 1, 3), SYSET_OK},
        {"bit field past its parent", {{1, 2}}, SysetId_makeBitField(1, 0, 1), SYSET_NO_ITEM},
        {"kind 2 without version byte", {{0x80000008u, 8}}, SysetId_makeRange(0, 1), SYSET_BAD_FORMAT},
        {"range past the kind 2 item", {{0x80000010u, 16}}, SysetId_makeRange(10, 7), SYSET_NO_ITEM},
        {"kind 3 of size 0", {{0xF0004001u, 0}}, 0xF0004001u, SYSET_OK},
        {"parent past the page", {{3, 8100}, {1, 200}}, SysetId_makeBitField(1, 0, 1), SYSET_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        Bytes page(SYSETPAGE_SIZE, 0);
        page[0] = 1;
        // Same layout the parser reads: 4-byte id at 3 + i*6, then a 2-byte size.
        hmi_put_le16(page.data() + 1, static_cast<unsigned short>(c.table.size() * 6));
        for (size_t i = 0; i < c.table.size(); ++i) {
            hmi_put_le32(page.data() + 3 + i * 6, c.table[i].first);
            hmi_put_le16(page.data() + 7 + i * 6, static_cast<unsigned short>(c.table[i].second));
        }
        SSysetPage parsed;
        ASSERT_EQ(SysetPageGet_init(&parsed, page.data()), SYSET_OK) << c.what;
        // A page-sized buffer, so the size check never decides the result; the layout alone does.
        unsigned char buffer[SYSETPAGE_SIZE];
        unsigned int size = 0;
        EXPECT_EQ(SysetPageGet_getBuffer(&parsed, c.id, 0, buffer, sizeof buffer, &size), c.rc) << c.what;
    }
}

TEST_F(PageGetTest, MappedReadsAcrossMajorVersions)
{
    const unsigned int v3Field = 0x42820808u;  // item 5, byte 65, mask 0x01 in version 3
    const unsigned int v4Field = 0x42820200u;  // item 5, byte 64, mask 0x40 in version 4
    EXPECT_EQ(SysetPage_mapCompatId(3, 4, v3Field), v4Field);
    EXPECT_EQ(SysetPage_mapCompatId(4, 3, v4Field), v3Field);
    for (unsigned int gone : {0x44809080u, 0x44802008u, 0x43800040u, 0x43803100u}) {
        EXPECT_EQ(SysetPage_mapCompatId(3, 4, gone), SYSET_COMPAT_NO_ID) << std::hex << gone;
    }
    // Equal majors map an id to itself.
    EXPECT_EQ(SysetPage_mapCompatId(4, 4, v3Field), v3Field);
    // Rows exist only for some pairs of majors: id 1 passes from 3 to 6 unchanged, while 5 to 4
    // and 3 to 7 have no rows.
    EXPECT_EQ(SysetPage_mapCompatId(3, 6, 1u), 1u);
    EXPECT_EQ(SysetPage_mapCompatId(5, 4, 1u), SYSET_COMPAT_NO_ID);
    EXPECT_EQ(SysetPage_mapCompatId(3, 7, 1u), SYSET_COMPAT_NO_ID);

    // The page holds item 5 in version 0x0401: byte 64 = 0x25 (bit 0x40 clear), byte 65 = 0x01.
    unsigned int value = 0xFF;
    // The page is major 4 and the request major 3, so v3Field is turned into v4Field before the
    // read.
    ASSERT_EQ(SysetPageGet_getMappedCbValue(&m_parsed, v3Field, 0x0300, &value), SYSET_OK);
    EXPECT_EQ(value, 0u);  // read as the version-4 field: bit 0x40 of byte 64
    ASSERT_EQ(SysetPageGet_getMappedCbValue(&m_parsed, v3Field, 0x0400, &value), SYSET_OK);
    EXPECT_EQ(value, 1u);  // same major: unchanged
    EXPECT_EQ(SysetPageGet_getMappedCbValue(&m_parsed, 0x44809080u, 0x0300, &value), SYSET_NO_MAPPED_ID);
    // Without the parent on the page the requested version stands in: same major, read as it is.
    EXPECT_EQ(SysetPageGet_getMappedCbValue(&m_parsed, 0x43800040u, 0x0300, &value), SYSET_NO_ITEM);
    // No rows lead from major 5 to the page's major 4.
    EXPECT_EQ(SysetPageGet_getMappedCbValue(&m_parsed, v3Field, 0x0500, &value), SYSET_NO_MAPPED_ID);
    // The unmapped read compares the requested major 3 with the item's 0x0401 and refuses it.
    EXPECT_EQ(SysetPageGet_getValue(&m_parsed, v3Field, 0x0300, &value), SYSET_VERSION_MISMATCH);
    unsigned char buffer[4];
    unsigned int size = 0;
    // Keys pass through unmapped and unchecked.
    EXPECT_EQ(SysetPageGet_getMappedCbBuffer(&m_parsed, 0xF0004001u, 0x0300, buffer, 4, &size), SYSET_OK);
    EXPECT_EQ(SysetPageGet_getMappedCbBuffer(&m_parsed, SysetId_makeRange(20, 2), 0x0300, buffer, 4, &size),
              SYSET_VERSION_MISMATCH);  // ranges keep the requested version

    // A page of major 3 turns the version-4 id back.
    Bytes five(150, 0);
    five[65] = 0x01;
    CSysetPageImage image;
    Bytes item = versioned(0x0302, five);
    ASSERT_TRUE(image.addItem(5, item.data(), item.size()));
    Bytes page(SYSETPAGE_SIZE);
    ASSERT_TRUE(image.build(page.data()));
    SSysetPage parsed;
    ASSERT_EQ(SysetPageGet_init(&parsed, page.data()), SYSET_OK);
    // The version-4 id is mapped to v3Field, byte 65 mask 0x01, which gives 1.
    ASSERT_EQ(SysetPageGet_getMappedCbValue(&parsed, v4Field, 0x0400, &value), SYSET_OK);
    EXPECT_EQ(value, 1u);
    // And a page of major 6 maps version-4 ids through its own rows.
    item = versioned(0x0613, five);
    CSysetPageImage six;
    ASSERT_TRUE(six.addItem(5, item.data(), item.size()));
    ASSERT_TRUE(six.addItem(9, item.data(), item.size()));
    ASSERT_TRUE(six.build(page.data()));
    ASSERT_EQ(SysetPageGet_init(&parsed, page.data()), SYSET_OK);
    // Even with items 5 and 9 on this page, this id has no row from major 4 to 6.
    EXPECT_EQ(SysetPageGet_getMappedCbValue(&parsed, 0x44809080u, 0x0400, &value), SYSET_NO_MAPPED_ID);
    EXPECT_EQ(SysetPageGet_getMappedCbValue(&parsed, SysetId_makeBitField(5, 65, 1), 0x0400, &value), SYSET_OK);
}
