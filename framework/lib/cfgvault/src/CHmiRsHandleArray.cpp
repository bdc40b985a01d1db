/*
 * Keeps a list of handle entries and serializes it as the packet header, a 16-bit count and 11
 * bytes per entry: owner, handle, application, car key and flags.
 */
#include "CHmiRsHandleArray.h"

#include "HmiStreamIO.h"

#include <new>

bool CHmiRsHandleArray::add(const SEntry& e)
{
    // The cap of 0xFFFF keeps the count within the 16-bit field that store writes.
    if (m_entries.size() >= 0xFFFF) {
        return false;
    }
    try {
        m_entries.push_back(e);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CHmiRsHandleArray::store(IHmiStream* s) const
{
    if (!CHmiRsPacket::store(s) || !writeUInt16(s, getCount())) {
        return false;
    }
    for (const SEntry& e : m_entries) {
        if (!writeUInt32(s, e.nOwner) || !writeUInt32(s, e.iHandle) || !writeUInt8(s, e.nApp) ||
            !writeUInt8(s, e.nCarKey) || !writeUInt8(s, e.nFlags)) {
            return false;
        }
    }
    return true;
}

bool CHmiRsHandleArray::load(IHmiStream* s)
{
    m_entries.clear();
    unsigned short count = 0;
    // A count of zero is refused on load, and m_entries is already empty on every failure.
    if (!CHmiRsPacket::load(s) || !readUInt16(s, count) || count == 0) {
        return false;
    }
    for (unsigned short i = 0; i < count; ++i) {
        SEntry e;
        if (!readUInt32(s, e.nOwner) || !readUInt32(s, e.iHandle) || !readUInt8(s, e.nApp) ||
            !readUInt8(s, e.nCarKey) || !readUInt8(s, e.nFlags) || !add(e)) {
            // Swapping with an empty vector also frees the memory of a partial load.
            std::vector<SEntry>().swap(m_entries);
            return false;
        }
    }
    return true;
}
