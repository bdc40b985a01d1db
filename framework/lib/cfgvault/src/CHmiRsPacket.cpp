/*
 * Writes and reads the shared packet header, an 8-bit type then a 16-bit value.
 */
#include "CHmiRsPacket.h"

#include "HmiStreamIO.h"

bool CHmiRsPacket::store(IHmiStream* s) const
{
    return s != nullptr && writeUInt8(s, m_nType) && writeUInt16(s, m_nValue);
}

bool CHmiRsPacket::load(IHmiStream* s)
{
    return s != nullptr && readUInt8(s, m_nType) && readUInt16(s, m_nValue);
}
