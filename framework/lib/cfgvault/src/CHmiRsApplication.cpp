/*
 * Serializes an application packet: header, 16-bit application, 8-bit flags, then tree data,
 * loaded in that order.
 */
#include "CHmiRsApplication.h"

#include "HmiStreamIO.h"

bool CHmiRsApplication::store(IHmiStream* s) const
{
    return CHmiRsPacket::store(s) && writeUInt16(s, m_nApp) && writeUInt8(s, m_nFlags) && m_tree.storeData(s);
}

bool CHmiRsApplication::load(IHmiStream* s)
{
    return CHmiRsPacket::load(s) && readUInt16(s, m_nApp) && readUInt8(s, m_nFlags) && m_tree.loadData(s);
}
