// Fuzz target: the settings-page parser and item lookup.
//
// Input: the page image (cut or padded with zeros to the page size). Every
// item of its lookup table is read by id, as fields and ranges derived from
// it, and through the mapped reads of every known major version. A located
// value must lie inside the image, and a buffer read must deliver exactly the
// located bytes.
#include "SysetPageGet.h"
#include "SysetPageTypes.h"

#include "HmiByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok) {
        abort();
    }
}

// The table walk for a whole item, written out plainly: the parser's index
// must give the same answer.
int walk(const SSysetPage& page, unsigned int id, const unsigned char** data)
{
    unsigned int offset = SYSETPAGE_HEADER_SIZE + page.nTableLength;
    for (unsigned int i = 0; i < page.nTableLength / SYSETPAGE_TABLE_ENTRY_SIZE; ++i) {
        const unsigned int e = hmi_get_le32(page.pTable + i * SYSETPAGE_TABLE_ENTRY_SIZE);
        const unsigned int size = hmi_get_le16(page.pTable + i * SYSETPAGE_TABLE_ENTRY_SIZE + 4);
        if (e == id) {
            if (offset + size > SYSETPAGE_SIZE) {
                return SYSET_BAD_FORMAT;
            }
            if (size < 2) {
                return SYSET_BAD_FORMAT;
            }
            *data = page.pImage + offset + 2;
            return SYSET_OK;
        }
        offset += size;
        if (offset >= SYSETPAGE_SIZE) {
            return SYSET_NO_ITEM;
        }
    }
    return SYSET_NO_ITEM;
}

void readId(const SSysetPage& page, unsigned int id, unsigned short version)
{
    if (id < 64) {
        const unsigned char* expected = nullptr;
        const unsigned char* p = nullptr;
        unsigned int size = 0;
        unsigned short actual = 0;
        int want = walk(page, id, &expected);
        check(SysetPageGet_locate(&page, id, &p, &size, &actual) == want);
        check(want != SYSET_OK || p == expected);
    }
    const unsigned char* p = nullptr;
    unsigned int size = 0;
    unsigned short actual = 0;
    int rc = SysetPageGet_locate(&page, id, &p, &size, &actual);
    if (rc == SYSET_OK) {
        check(p >= page.pImage && p + size <= page.pImage + SYSETPAGE_SIZE);
    }
    static unsigned char buffer[SYSETPAGE_SIZE];
    unsigned int n = 0;
    rc = SysetPageGet_getBuffer(&page, id, actual, buffer, sizeof buffer, &n);
    if (rc == SYSET_OK) {
        check(n == size && memcmp(buffer, p, n) == 0);
    }
    unsigned int value = 0;
    SysetPageGet_getValue(&page, id, version, &value);
    SysetPageGet_getMappedCbValue(&page, id, version, &value);
    SysetPageGet_getMappedCbBuffer(&page, id, version, buffer, sizeof buffer, &n);
    SysetPageGet_getDataVersion(&page, id, &actual);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> image(SYSETPAGE_SIZE, 0);
    memcpy(image.data(), data, size < SYSETPAGE_SIZE ? size : SYSETPAGE_SIZE);
    SSysetPage page;
    if (SysetPageGet_init(&page, image.data()) != SYSET_OK) {
        check(page.nFormat == 0);
        unsigned int value = 0;
        check(SysetPageGet_getValue(&page, 1, 0, &value) == SYSET_NOT_INITIALISED);
        return 0;
    }
    unsigned short length = 0;
    const unsigned char* table = nullptr;
    check(SysetPageGet_getLookupTable(&page, &length, &table) == SYSET_OK);
    check(SYSETPAGE_HEADER_SIZE + length <= SYSETPAGE_SIZE && length % SYSETPAGE_TABLE_ENTRY_SIZE == 0);
    const unsigned short versions[] = {0x0300, 0x0400, 0x0613, 2};
    for (unsigned int i = 0; i < length / SYSETPAGE_TABLE_ENTRY_SIZE && i < 64; ++i) {
        const unsigned int id = hmi_get_le32(table + i * SYSETPAGE_TABLE_ENTRY_SIZE);
        const unsigned short v = versions[i % 4];
        readId(page, id, v);
        readId(page, id & 0x3F, v);
        readId(page, SysetId_makeBitField(id, i * 7, 0x30), v);
        readId(page, SysetId_makeBufferField(id, i, 0x7FF - i), v);
        readId(page, SysetId_makeRange(i * 31, 40 + i), v);
    }
    // A few ids straight from the input's tail.
    for (size_t k = 0; k + 4 <= size && k < 64; k += 4) {
        readId(page, hmi_get_le32(data + size - 4 - k), versions[k % 4]);
    }
    return 0;
}
