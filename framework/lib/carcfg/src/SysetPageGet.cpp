// Parsing of a settings-page image and item lookup on it.
#include "SysetPageGet.h"
#include "HmiBits.h"
#include "SysetCompatMap.h"

#include "HmiByteOrder.h"

#include <cstring>

namespace {

// nFormat becomes SYSETPAGE_FORMAT only at the end of a successful SysetPageGet_init, so this also
// tells whether init succeeded.
bool parsed(const SSysetPage* page)
{
    return page != nullptr && page->pImage != nullptr && page->nFormat == SYSETPAGE_FORMAT;
}

// The first table entry that 'match' accepts: its data and size. An entry
// whose data runs past the page is a bad format; entries behind the end of the
// page cannot hold the item.
// The indexed entry of a whole item 0..63, with the same results as the walk.
int findIndexed(const SSysetPage* page, unsigned int id, const unsigned char** data, unsigned int* itemSize)
{
    // Offset 0 means "not indexed": a real data offset starts after the header and the table, so
    // it is never 0.
    const unsigned int offset = page->aIndexOffset[id];
    if (offset == 0) {
        return SYSET_NO_ITEM;
    }
    const unsigned int size = page->aIndexSize[id];
    // init records an entry before checking where its data ends, so the bound is checked here.
    if (offset + size > SYSETPAGE_SIZE) {
        return SYSET_BAD_FORMAT;
    }
    *data = page->pImage + offset;
    *itemSize = size;
    return SYSET_OK;
}

// Entries are a 4-byte id followed by a 2-byte size at entry+4. Their data lies end to end after
// the table, so an entry's data starts at the header size plus the table length plus the sizes of
// all earlier entries. For example, if entry 0 has size 10, entry 1's data begins 10 bytes after
// entry 0's.
template <typename M>
int findEntry(const SSysetPage* page, M match, const unsigned char** data, unsigned int* itemSize)
{
    const unsigned int count = page->nTableLength / SYSETPAGE_TABLE_ENTRY_SIZE;
    unsigned int offset = SYSETPAGE_HEADER_SIZE + page->nTableLength;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned char* entry = page->pTable + i * SYSETPAGE_TABLE_ENTRY_SIZE;
        const unsigned int id = hmi_get_le32(entry);
        const unsigned int size = hmi_get_le16(entry + 4);
        if (match(id)) {
            // A matching entry whose data crosses the page end is reported as a bad format, not as
            // a miss.
            if (offset + size > SYSETPAGE_SIZE) {
                return SYSET_BAD_FORMAT;
            }
            *data = page->pImage + offset;
            *itemSize = size;
            return SYSET_OK;
        }
        offset += size;
        if (offset >= SYSETPAGE_SIZE) {
            return SYSET_NO_ITEM;
        }
    }
    return SYSET_NO_ITEM;
}

// Kind 3 is never version-checked, and kind 2 needs an exact match. Other kinds compare only the
// high byte: expected 0x0203 matches actual 0x02FF but not 0x0303.
bool versionMatches(unsigned int id, unsigned short expected, unsigned short actual)
{
    switch (SysetId_kind(id)) {
    case 3:
        return true;
    case 2:
        return expected == actual;
    default:
        return (expected >> 8) == (actual >> 8);
    }
}


} // namespace

extern "C" {

// The fields are cleared first, so a failed init leaves the page unparsed (nFormat 0) rather than
// holding an old table.
int SysetPageGet_init(SSysetPage* page, const unsigned char* image)
{
    if (page == nullptr) {
        return SYSET_INVALID;
    }
    page->pImage = image;
    page->nFormat = 0;
    page->nTableLength = 0;
    page->pTable = nullptr;
    if (image == nullptr || image[0] != SYSETPAGE_FORMAT) {
        return SYSET_BAD_FORMAT;
    }
    // The header is byte 0, the format, followed by a 16-bit table length in bytes at bytes 1 and
    // 2.
    const unsigned int length = hmi_get_le16(image + 1);
    // The length must be a whole number of entries, and header plus table must fit in the page.
    if (length % SYSETPAGE_TABLE_ENTRY_SIZE != 0 || SYSETPAGE_HEADER_SIZE + length > SYSETPAGE_SIZE) {
        return SYSET_BAD_FORMAT;
    }
    page->nTableLength = static_cast<unsigned short>(length);
    page->pTable = image + SYSETPAGE_HEADER_SIZE;
    page->nFormat = SYSETPAGE_FORMAT;
    // Index the first entry of each whole item 0..63, as far as the table walk
    // reaches (it stops where the data leaves the page).
    memset(page->aIndexOffset, 0, sizeof page->aIndexOffset);
    memset(page->aIndexSize, 0, sizeof page->aIndexSize);
    unsigned int offset = SYSETPAGE_HEADER_SIZE + length;
    for (unsigned int i = 0; i < length / SYSETPAGE_TABLE_ENTRY_SIZE; ++i) {
        const unsigned char* entry = page->pTable + i * SYSETPAGE_TABLE_ENTRY_SIZE;
        const unsigned int id = hmi_get_le32(entry);
        const unsigned int size = hmi_get_le16(entry + 4);
        // Only the first entry of an id is indexed, matching findEntry, which also stops at the
        // first match.
        if (id < SYSETPAGE_INDEXED_IDS && page->aIndexOffset[id] == 0) {
            page->aIndexOffset[id] = static_cast<unsigned short>(offset);
            page->aIndexSize[id] = static_cast<unsigned short>(size);
        }
        offset += size;
        if (offset >= SYSETPAGE_SIZE) {
            break;
        }
    }
    return SYSET_OK;
}

// An unparsed page gives SYSET_INVALID here, whereas locate reports SYSET_NOT_INITIALISED. The
// table pointer points into the page image.
int SysetPageGet_getLookupTable(const SSysetPage* page, unsigned short* length, const unsigned char** table)
{
    if (length == nullptr || table == nullptr || !parsed(page)) {
        return SYSET_INVALID;
    }
    *length = page->nTableLength;
    *table = page->pTable;
    return SYSET_OK;
}

// The layout depends on the id's kind. Kind 0 is a whole item led by a 2-byte version. Kind 1 is a
// field inside its parent's data, after that version. Kind 2 is a range of the first kind-2 entry,
// whose version is byte 8. Any other kind is a whole entry with version 0.
int SysetPageGet_locate(const SSysetPage* page, unsigned int id, const unsigned char** pointer, unsigned int* size,
                        unsigned short* version)
{
    if (pointer == nullptr || size == nullptr || version == nullptr) {
        return SYSET_INVALID;
    }
    if (!parsed(page)) {
        return SYSET_NOT_INITIALISED;
    }
    const unsigned char* data = nullptr;
    unsigned int itemSize = 0;
    int rc;
    switch (SysetId_kind(id)) {
    case 0:
        // Ids below SYSETPAGE_INDEXED_IDS use the index built by init; larger ones walk the table.
        rc = id < SYSETPAGE_INDEXED_IDS ? findIndexed(page, id, &data, &itemSize)
                                        : findEntry(page, [id](unsigned int e) { return e == id; }, &data, &itemSize);
        if (rc != SYSET_OK) {
            return rc;
        }
        if (itemSize < 2) {
            return SYSET_BAD_FORMAT; // no room for the data version
        }
        *version = hmi_get_le16(data);
        *pointer = data + 2;
        *size = itemSize - 2;
        return SYSET_OK;
    case 1: {
        const unsigned int parent = SysetId_fieldParent(id);
        // The parent is taken from init's index, not found by walking the table.
        rc = findIndexed(page, parent, &data, &itemSize);
        if (rc != SYSET_OK) {
            return rc;
        }
        if (itemSize < 2) {
            return SYSET_BAD_FORMAT;
        }
        const unsigned int offset = SysetId_fieldOffset(id);
        const unsigned int length = SysetId_fieldLength(id);
        // The field offset counts after the two version bytes. With a parent of size 10, offset 6
        // and length 2 fit (2+6+2 = 10); offset 7 gives 11 > 10, so the result is SYSET_NO_ITEM.
        if (2 + offset + length > itemSize) {
            return SYSET_NO_ITEM; // the parent is shorter than the field
        }
        *version = hmi_get_le16(data);
        *pointer = data + 2 + offset;
        *size = length;
        return SYSET_OK;
    }
    case 2: {
        // Any kind-2 entry matches, so every kind-2 id reads a range of the same first kind-2
        // entry.
        rc = findEntry(page, [](unsigned int e) { return SysetId_kind(e) == 2; }, &data, &itemSize);
        if (rc != SYSET_OK) {
            return rc;
        }
        if (itemSize < 9) {
            return SYSET_BAD_FORMAT; // no version byte
        }
        // Unlike kind 1, the range offset counts from the entry's start, version byte included.
        // With item size 16, offset 12 and length 4 fit; length 5 gives SYSET_NO_ITEM.
        const unsigned int offset = SysetId_rangeOffset(id);
        const unsigned int length = SysetId_rangeLength(id);
        if (offset + length > itemSize) {
            return SYSET_NO_ITEM;
        }
        *version = data[8];
        *pointer = data + offset;
        *size = length;
        return SYSET_OK;
    }
    default:
        rc = findEntry(page, [id](unsigned int e) { return e == id; }, &data, &itemSize);
        if (rc != SYSET_OK) {
            return rc;
        }
        *version = 0;
        *pointer = data;
        *size = itemSize;
        return SYSET_OK;
    }
}

// On a version mismatch, pointer and size have already been filled in by locate.
int SysetPageGet_getBuffer_internal(const SSysetPage* page, unsigned int id, unsigned short version,
                                    const unsigned char** pointer, unsigned int* size)
{
    unsigned short actual = 0;
    int rc = SysetPageGet_locate(page, id, pointer, size, &actual);
    if (rc != SYSET_OK) {
        return rc;
    }
    return versionMatches(id, version, actual) ? SYSET_OK : SYSET_VERSION_MISMATCH;
}

// The masking follows hxuSysetDefaults_getValue, so a page value and its default are decoded
// alike.
int SysetPageGet_getValue_internal(const SSysetPage* page, unsigned int id, unsigned short version,
                                   unsigned int* value)
{
    if (value == nullptr) {
        return SYSET_INVALID;
    }
    const unsigned char* p = nullptr;
    unsigned int size = 0;
    int rc = SysetPageGet_getBuffer_internal(page, id, version, &p, &size);
    if (rc != SYSET_OK) {
        return rc;
    }
    if (size > 4) {
        return SYSET_VALUE_TOO_LONG;
    }
    unsigned int v = static_cast<unsigned int>(hmi_get_le(p, size));
    if (SysetId_kind(id) == 1 && !SysetId_fieldIsBuffer(id)) {
        const unsigned int mask = SysetId_fieldMask(id);
        if (mask != 0) {
            v = hmi_mask_value(v, mask);
        }
    }
    *value = v;
    return SYSET_OK;
}

// Only the version is returned; locate's data pointer and size are discarded.
int SysetPageGet_getDataVersion(const SSysetPage* page, unsigned int id, unsigned short* version)
{
    if (version == nullptr) {
        return SYSET_INVALID;
    }
    const unsigned char* p = nullptr;
    unsigned int size = 0;
    return SysetPageGet_locate(page, id, &p, &size, version);
}

// When the buffer is too small, neither the buffer nor size is written.
int SysetPageGet_getBuffer(const SSysetPage* page, unsigned int id, unsigned short version, unsigned char* buffer,
                           unsigned int bufferLength, unsigned int* size)
{
    if (buffer == nullptr || size == nullptr) {
        return SYSET_INVALID;
    }
    const unsigned char* p = nullptr;
    unsigned int n = 0;
    int rc = SysetPageGet_getBuffer_internal(page, id, version, &p, &n);
    if (rc != SYSET_OK) {
        return rc;
    }
    if (n > bufferLength) {
        return SYSET_BUFFER_TOO_SMALL;
    }
    // A zero-size item copies nothing but still reports size 0.
    if (n > 0) {
        memcpy(buffer, p, n);
    }
    *size = n;
    return SYSET_OK;
}

int SysetPageGet_getValue(const SSysetPage* page, unsigned int id, unsigned short version, unsigned int* value)
{
    return SysetPageGet_getValue_internal(page, id, version, value);
}

} // extern "C"

namespace {

// The id to read for a caller that knows 'id' in the major version of
// 'version', and the version to check it with.
int mapId(const SSysetPage* page, unsigned int id, unsigned short version, unsigned int* mapped,
          unsigned short* readVersion)
{
    // Only kinds 0 and 1 go through the compatibility map; other ids are read as given, with the
    // caller's version.
    const unsigned int kind = SysetId_kind(id);
    if (kind != 0 && kind != 1) {
        *mapped = id;
        *readVersion = version;
        return SYSET_OK;
    }
    unsigned short pageVersion = 0;
    const unsigned int holder = kind == 1 ? SysetId_fieldParent(id) : id;
    // When the holder is not on the page, the caller's version stands in, so the map is asked for
    // the same major version on both sides.
    if (SysetPageGet_getDataVersion(page, holder, &pageVersion) != SYSET_OK) {
        pageVersion = version;
    }
    *mapped = SysetPage_mapCompatId(version >> 8, pageVersion >> 8, id);
    *readVersion = pageVersion;
    // The read is later checked against the page's own version, not the caller's. A map result of
    // SYSET_COMPAT_NO_ID becomes SYSET_NO_MAPPED_ID.
    return *mapped == SYSET_COMPAT_NO_ID ? SYSET_NO_MAPPED_ID : SYSET_OK;
}

} // namespace

extern "C" {

// Null outputs are refused before any mapping is done.
int SysetPageGet_getMappedCbBuffer(const SSysetPage* page, unsigned int id, unsigned short version,
                                   unsigned char* buffer, unsigned int bufferLength, unsigned int* size)
{
    if (buffer == nullptr || size == nullptr) {
        return SYSET_INVALID;
    }
    unsigned int mapped = 0;
    unsigned short readVersion = 0;
    int rc = mapId(page, id, version, &mapped, &readVersion);
    return rc != SYSET_OK ? rc : SysetPageGet_getBuffer(page, mapped, readVersion, buffer, bufferLength, size);
}

int SysetPageGet_getMappedCbValue(const SSysetPage* page, unsigned int id, unsigned short version,
                                  unsigned int* value)
{
    if (value == nullptr) {
        return SYSET_INVALID;
    }
    unsigned int mapped = 0;
    unsigned short readVersion = 0;
    int rc = mapId(page, id, version, &mapped, &readVersion);
    return rc != SYSET_OK ? rc : SysetPageGet_getValue(page, mapped, readVersion, value);
}

} // extern "C"
