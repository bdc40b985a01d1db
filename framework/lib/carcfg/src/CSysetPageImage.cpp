// Builds a settings-page image.
#include "CSysetPageImage.h"
#include "SysetDefaults.h"
#include "SysetPageTypes.h"

#include "HmiByteOrder.h"

#include <cstring>

// Refuses an id that is already present, a length above 65535 (build stores each item's length in
// 16 bits), and a non-zero length with no data. The bytes are copied into the item, so the
// caller's buffer is not needed afterwards.
bool CSysetPageImage::addItem(unsigned int id, const unsigned char* data, unsigned int length)
{
    if (hasItem(id) || length > 0xFFFFu || (length > 0 && data == nullptr)) {
        return false;
    }
    m_items.push_back(SItem{id, std::vector<unsigned char>(data, data + length)});
    return true;
}

bool CSysetPageImage::setValue(unsigned int id, const unsigned char* value, unsigned int length)
{
    for (SItem& item : m_items) {
        if (item.nId != id) {
            continue;
        }
        // Items of kind 0 begin with a 2-byte version that addDefaults writes and setValue leaves
        // alone. The value must fill the rest exactly: a kind-0 item of 6 bytes takes only a
        // 4-byte value, other kinds take the whole size.
        const unsigned int skip = SysetId_kind(id) == 0 ? 2u : 0u;
        if (item.data.size() != skip + length || (length > 0 && value == nullptr)) {
            return false;
        }
        if (length > 0) {
            memcpy(item.data.data() + skip, value, length);
        }
        return true;
    }
    return false;
}

bool CSysetPageImage::addDefaults(unsigned short cbVersion, unsigned char adjVersion)
{
    unsigned int count = 0;
    const SSysetDefaultsEntry* table = sysetDefaults_getTable(&count);
    const unsigned int adjId = sysetDefaults_getAdjBlockId();
    bool bOk = true;
    // The first item addItem refuses stops the loop and makes the result false. Items added before
    // it stay in the list.
    for (unsigned int i = 0; i < count && bOk; ++i) {
        const SSysetDefaultsEntry& e = table[i];
        const unsigned int kind = SysetId_kind(e.nId);
        std::vector<unsigned char> data;
        if (kind == 0) {
            // Kind 0 items are the version (little-endian) followed by nItemSize bytes,
            // zero-filled beyond the default data.
            data.resize(2u + e.nItemSize, 0);
            hmi_put_le16(data.data(), cbVersion);
            memcpy(data.data() + 2, e.pData, e.nDataLen);
        } else if (kind == 2 && e.nId == adjId) {
            data.assign(e.pData, e.pData + e.nDataLen);
            // The version goes into byte 8 of the adjustment block only when the block has more
            // than 8 bytes; a shorter block is added unchanged.
            if (data.size() > 8) {
                data[8] = adjVersion;
            }
        } else if (kind == 3) {
            data.resize(e.nItemSize, 0);
            // Copies at most nItemSize bytes and zero-fills the rest: a default of 4 bytes in an
            // item of 6 leaves two zeros, and a default of 10 bytes is cut to 6.
            memcpy(data.data(), e.pData, e.nDataLen < e.nItemSize ? e.nDataLen : e.nItemSize);
        } else {
            continue; // fields and adjustment values live inside their items
        }
        bOk = addItem(e.nId, data.data(), static_cast<unsigned int>(data.size()));
    }
    return bOk;
}

bool CSysetPageImage::hasItem(unsigned int id) const
{
    for (const SItem& item : m_items) {
        if (item.nId == id) {
            return true;
        }
    }
    return false;
}

// The header plus, for each item, one table entry and its data bytes. build compares this against
// SYSETPAGE_SIZE.
unsigned int CSysetPageImage::usedSize() const
{
    unsigned int n = SYSETPAGE_HEADER_SIZE;
    for (const SItem& item : m_items) {
        n += SYSETPAGE_TABLE_ENTRY_SIZE + static_cast<unsigned int>(item.data.size());
    }
    return n;
}

// The image must hold SYSETPAGE_SIZE bytes. Byte 0 is the format and bytes 1-2 the table length.
// The entries (id as LE32, length as LE16) follow the header, and the data follows the table in
// the same order. With two items of 3 and 5 bytes, the second item's data starts 3 bytes after the
// first, and everything after the last item stays zero.
bool CSysetPageImage::build(unsigned char* image) const
{
    const unsigned int tableLength = static_cast<unsigned int>(m_items.size()) * SYSETPAGE_TABLE_ENTRY_SIZE;
    if (image == nullptr || usedSize() > SYSETPAGE_SIZE || tableLength > 0xFFFFu) {
        return false;
    }
    memset(image, 0, SYSETPAGE_SIZE);
    image[0] = SYSETPAGE_FORMAT;
    hmi_put_le16(image + 1, static_cast<unsigned short>(tableLength));
    unsigned char* entry = image + SYSETPAGE_HEADER_SIZE;
    unsigned char* data = entry + tableLength;
    for (const SItem& item : m_items) {
        hmi_put_le32(entry, item.nId);
        hmi_put_le16(entry + 4, static_cast<unsigned short>(item.data.size()));
        entry += SYSETPAGE_TABLE_ENTRY_SIZE;
        if (!item.data.empty()) {
            memcpy(data, item.data.data(), item.data.size());
        }
        data += item.data.size();
    }
    return true;
}
