/*
 * Stores registry records with a compact form for small 32-bit integers and restores them on load.
 * storeRecord skips empty records and passes non-integer types to the base tree. loadRecord widens
 * each integer back to a 4-byte big-endian record. For other types it steps back over the key so
 * the base tree reads the whole record. fits bounds every read by getLoadEnd, or by the stream
 * size when that is negative.
 */
#include "CHmiRegTree.h"

#include "CHmiRegCode.h"
#include "HmiByteOrder.h"
#include "HmiStreamIO.h"
#include "IHmiStream.h"

namespace {

// Whether n more bytes may be read at the stream's position without passing
// the end of the record section.
bool fits(IHmiStream* s, long limit, unsigned int n)
{
    long pos = s->tell();
    if (pos < 0) {
        return false;
    }
    if (limit < 0) {
        limit = s->getSize();
    }
    // When both the limit and the size are negative, every read is allowed.
    return limit < 0 || pos + static_cast<long>(n) <= limit;
}

} // namespace

bool CHmiRegTree::storeRecord(IHmiStream* s, unsigned short nKey, const unsigned char* pData,
                              unsigned int nLength) const
{
    if (nLength == 0) {
        return true;
    }
    unsigned char type = CHmiRegCode::decodeType(nKey);
    if (type != REG_TYPE_UINT32) {
        return CHmiAvlTree::storeRecord(s, nKey, pData, nLength);
    }
    if (nLength != 4) {
        return false;
    }
    unsigned int value = hmi_get_be32(pData);
    // For example, 0x1234 takes 2+2 bytes in the compact form with the type bits cleared, while
    // 0x10000 takes the full key and 4 bytes.
    if (value >= 0x10000) {
        return writeUInt16(s, nKey) && writeUInt32(s, value);
    }
    unsigned short compact = static_cast<unsigned short>(nKey & 0x3FFF);
    return writeUInt16(s, compact) && writeUInt16(s, static_cast<unsigned short>(value));
}

bool CHmiRegTree::loadRecord(IHmiStream* s)
{
    long limit = getLoadEnd();
    unsigned short code = 0;
    if (!fits(s, limit, 2) || !readUInt16(s, code)) {
        return false;
    }
    unsigned char type = CHmiRegCode::decodeType(code);
    unsigned int value = 0;
    if (type == REG_TYPE_COMPACT) {
        unsigned short v16 = 0;
        if (!fits(s, limit, 2) || !readUInt16(s, v16)) {
            return false;
        }
        value = v16;
        // Puts back the integer type bits that storeRecord cleared, so the value returns under its
        // original key.
        code = static_cast<unsigned short>(code | (REG_TYPE_UINT32 << 14));
    } else if (type == REG_TYPE_UINT32) {
        if (!fits(s, limit, 4) || !readUInt32(s, value)) {
            return false;
        }
    } else {
        if (!s->seek(-2, IHmiStream::eSeekCurrent) || !CHmiAvlTree::loadRecord(s)) {
            return false;
        }
        // An empty record is never stored; dropping it here keeps a loaded
        // tree equal to what it stores.
        const void* pData = nullptr;
        unsigned int nLength = 0;
        if (getRecord(code, pData, nLength) && nLength == 0) {
            removeRecord(code);
        }
        return true;
    }
    unsigned char bytes[4];
    hmi_put_be32(bytes, value);
    // Compact and full integers end up in the same form, 4 big-endian bytes.
    return setRecord(code, bytes, 4);
}
