/*
 * Holds one keyed byte record and serializes it as the packet header, a 32-bit key, a 32-bit
 * length and the bytes.
 */
#include "CHmiRsDataRecord.h"

#include "HmiStreamIO.h"
#include "IHmiStream.h"

#include <new>

CHmiRsDataRecord::CHmiRsDataRecord(unsigned int key, const void* pData, unsigned int nLength)
    : CHmiRsPacket(eDataRecord), m_nKey(key)
{
    if (pData != nullptr && nLength > 0) {
        const unsigned char* p = static_cast<const unsigned char*>(pData);
        try {
            // If the copy cannot be allocated, the record stays empty instead of throwing.
            m_data.assign(p, p + nLength);
        } catch (const std::bad_alloc&) {
            m_data.clear();
        }
    }
}

bool CHmiRsDataRecord::store(IHmiStream* s) const
{
    unsigned int n = getLength();
    // A zero length writes no payload bytes at all.
    return CHmiRsPacket::store(s) && writeUInt32(s, m_nKey) && writeUInt32(s, n) &&
           (n == 0 || s->write(m_data.data(), n) == static_cast<int>(n));
}

bool CHmiRsDataRecord::load(IHmiStream* s)
{
    unsigned int n = 0;
    if (!CHmiRsPacket::load(s) || !readUInt32(s, m_nKey) || !readUInt32(s, n)) {
        return false;
    }
    // The buffer grows with the bytes actually there, so a length field
    // larger than the stream cannot claim memory it does not use.
    std::vector<unsigned char> data;
    const unsigned int kPiece = 64 * 1024;
    try {
        // Reads at most 64 KiB per step, so a 200 KiB record takes four steps and the last is 8
        // KiB. A short read or a failed allocation returns false with m_data unchanged.
        while (data.size() < n) {
            size_t done = data.size();
            unsigned int want = n - static_cast<unsigned int>(done);
            if (want > kPiece) {
                want = kPiece;
            }
            data.resize(done + want);
            int r = s->read(data.data() + done, want);
            if (r != static_cast<int>(want)) {
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Only a complete read replaces the previous contents.
    m_data.swap(data);
    return true;
}
