/*
 * Holds a registry image as raw bytes, a section length followed by records sorted by code, plus
 * the offset of each record. Lookups binary-search the offsets without building a tree, and
 * loadInto copies the records into a CHmiRegTree. Compact records keep a 2-byte value and are
 * reported under the uint32 type. uint32 records keep 4 bytes, and other types carry a 32-bit
 * length and at least one byte.
 */
#include "CHmiRegImage.h"

#include "CHmiBufferStream.h"
#include "CHmiRegCode.h"
#include "HmiByteOrder.h"
#include "IHmiStream.h"

#include <algorithm>
#include <new>

namespace {
const unsigned int kSectionStart = 4; // after the section length
} // namespace

void CHmiRegImage::clear()
{
    // Four zero bytes are a section length of 0 with no records: the empty image.
    m_bytes.assign(kSectionStart, 0);
    m_bytes.shrink_to_fit();
    m_offsets.clear();
    m_offsets.shrink_to_fit();
}

bool CHmiRegImage::assign(const CHmiRegTree& tree)
{
    CHmiBufferStream image;
    // The tree is serialised into a temporary stream and parsed, so the members change only if it
    // parses.
    return tree.storeData(&image) && assign(image);
}

bool CHmiRegImage::assign(const CHmiBufferStream& image)
{
    const unsigned char* p = image.getData();
    const unsigned int length = image.getLength();
    // The leading length must equal the bytes that follow it.
    if (p == nullptr || length < kSectionStart || hmi_get_be32(p) != length - kSectionStart) {
        return false;
    }
    try {
        // Count first, so that both vectors are allocated once at their size.
        std::vector<uint32_t> offsets;
        unsigned int records = 0;
        // The first pass counts records so that offsets is reserved once; the second records their
        // positions.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                offsets.reserve(records);
            }
            unsigned int pos = kSectionStart;
            long lastCode = -1;
            while (pos < length) {
                if (length - pos < 4) {
                    return false;
                }
                unsigned short code = hmi_get_be16(p + pos);
                unsigned int size = 0;
                switch (CHmiRegCode::decodeType(code)) {
                case REG_TYPE_COMPACT:
                    // Filing compact records under the uint32 type makes a compact and a uint32
                    // record for the same key fail the ordering check below.
                    code = static_cast<unsigned short>(code | (REG_TYPE_UINT32 << 14));
                    size = 4;
                    break;
                case REG_TYPE_UINT32:
                    size = 6;
                    break;
                default: {
                    if (length - pos < 6) {
                        return false;
                    }
                    const unsigned int n = hmi_get_be32(p + pos + 2);
                    // A variable record must hold at least one byte and fit in the rest of the
                    // image.
                    if (n == 0 || n > length - pos - 6) {
                        return false;
                    }
                    size = 6 + n;
                    break;
                }
                }
                // Codes must rise strictly; lastCode starts at -1, so code 0 passes while an equal
                // or lower code fails.
                if (size > length - pos || static_cast<long>(code) <= lastCode) {
                    return false;
                }
                if (pass == 1) {
                    offsets.push_back(pos);
                } else {
                    ++records;
                }
                lastCode = code;
                pos += size;
            }
        }
        // Swapped in only at the end, so any failure above leaves the current contents in place.
        std::vector<unsigned char> bytes(p, p + length);
        m_bytes.swap(bytes);
        m_offsets.swap(offsets);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CHmiRegImage::sameImage(const CHmiBufferStream& image) const
{
    // A null data pointer makes std::equal compare m_bytes with itself, so only the length
    // decides.
    return image.getLength() == m_bytes.size() &&
           std::equal(m_bytes.begin(), m_bytes.end(), image.getData() != nullptr ? image.getData() : m_bytes.data());
}

CHmiRegImage::SRecord CHmiRegImage::recordAt(uint32_t nOffset) const
{
    // No bounds checks: offsets come only from assign, which validated every record.
    const unsigned char* p = m_bytes.data() + nOffset;
    const unsigned short code = hmi_get_be16(p);
    switch (CHmiRegCode::decodeType(code)) {
    case REG_TYPE_COMPACT:
        return SRecord{static_cast<unsigned short>(code | (REG_TYPE_UINT32 << 14)), p + 2, 2};
    case REG_TYPE_UINT32:
        return SRecord{code, p + 2, 4};
    default:
        return SRecord{code, p + 6, hmi_get_be32(p + 2)};
    }
}

long CHmiRegImage::find(unsigned short nCode) const
{
    // Binary search that relies on the ascending codes assign enforces; returns an index into
    // m_offsets, or -1.
    size_t lo = 0;
    size_t hi = m_offsets.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const unsigned short code = recordAt(m_offsets[mid]).nCode;
        if (code == nCode) {
            return static_cast<long>(mid);
        }
        if (code < nCode) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return -1;
}

bool CHmiRegImage::valueBytes(const SRecord& r, std::vector<unsigned char>& out)
{
    if (CHmiRegCode::decodeType(r.nCode) != REG_TYPE_UINT32) {
        out.assign(r.pData, r.pData + r.nLength);
        return true;
    }
    // Widens integers to four big-endian bytes: a compact value 01 02 becomes 00 00 01 02.
    const unsigned int value = r.nLength == 2 ? hmi_get_be16(r.pData) : hmi_get_be32(r.pData);
    out.resize(4);
    hmi_put_be32(out.data(), value);
    return true;
}

bool CHmiRegImage::exists(unsigned short nCode) const
{
    return find(nCode) >= 0;
}

bool CHmiRegImage::getRecord(unsigned short nCode, IHmiStream* pOut) const
{
    const long at = find(nCode);
    if (at < 0 || pOut == nullptr) {
        return false;
    }
    const SRecord r = recordAt(m_offsets[static_cast<size_t>(at)]);
    unsigned char integer[4];
    const unsigned char* pData = r.pData;
    unsigned int nLength = r.nLength;
    if (CHmiRegCode::decodeType(r.nCode) == REG_TYPE_UINT32) {
        hmi_put_be32(integer, r.nLength == 2 ? hmi_get_be16(r.pData) : hmi_get_be32(r.pData));
        pData = integer;
        nLength = 4;
    }
    unsigned int done = 0;
    // Writes until every byte is accepted. A zero or negative write fails and leaves what was
    // already written in pOut.
    while (done < nLength) {
        const int w = pOut->write(pData + done, nLength - done);
        if (w <= 0) {
            return false;
        }
        done += static_cast<unsigned int>(w);
    }
    return true;
}

void CHmiRegImage::getKeys(std::vector<unsigned short>& keys) const
{
    keys.clear();
    keys.reserve(m_offsets.size());
    for (uint32_t offset : m_offsets) {
        keys.push_back(recordAt(offset).nCode);
    }
}

bool CHmiRegImage::loadInto(CHmiRegTree& tree) const
{
    // The tree is emptied first and again on any failure, so it never holds part of the image.
    tree.removeAll();
    std::vector<unsigned char> value;
    try {
        for (uint32_t offset : m_offsets) {
            const SRecord r = recordAt(offset);
            valueBytes(r, value);
            if (!tree.setRecord(r.nCode, value.data(), static_cast<unsigned int>(value.size()))) {
                tree.removeAll();
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        tree.removeAll();
        return false;
    }
    return true;
}
