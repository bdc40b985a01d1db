/*
 * Serializes a handle command as the packet header, a 16-bit command and a 32-bit handle.
 */
#include "CHmiRsHandleCmd.h"

#include "HmiStreamIO.h"

bool CHmiRsHandleCmd::store(IHmiStream* s) const
{
    return CHmiRsPacket::store(s) && writeUInt16(s, m_nCmd) && writeUInt32(s, m_nHandle);
}

bool CHmiRsHandleCmd::load(IHmiStream* s)
{
    return CHmiRsPacket::load(s) && readUInt16(s, m_nCmd) && readUInt32(s, m_nHandle);
}
