#include "CHmiStreamProto.h"

#include "EvLoopTrace.h"
#include "HmiByteOrder.h"
#include "IHmiDataStream.h"

#include <cstring>

QTX_SCOPE(Foundry_CHmiStreamProto_writePacket, 0);
QTX_SCOPE(Foundry_CHmiStreamProto_readPacket, 0);

const CHmiClassInfo CHmiStreamProto::CLASSINFO("CHmiStreamProto");
CHmiStreamProto::CHmiStreamProtoFactory CHmiStreamProto::FACTORY;

IHmiCreatable* CHmiStreamProto::CHmiStreamProtoFactory::createObject()
{
    return new CHmiStreamProto();
}

bool CHmiStreamProto::CHmiStreamProtoFactory::deleteObject(IHmiCreatable* pObject)
{
    delete pObject;
    return true;
}

int CHmiStreamProto::readPacket(IHmiDataStream& rStream, unsigned char** ppData, unsigned short* pnDataLen)
{
    if (!HMI_ASSERT(( nullptr != ppData && nullptr != pnDataLen ))) {
        return -2;
    }
    m_Buffer[0] = 0;
    QTX_TRACE(Foundry_CHmiStreamProto_readPacket, "%s", "rStream.read");
    if (rStream.read(m_Buffer, 2) <= 0) {
        return -1;
    }
    QTX_TRACE(Foundry_CHmiStreamProto_readPacket, "%s", "data header received ");
    const unsigned int nLen = hmi_get_be16(m_Buffer);
    if (nLen > MAX_STREAMPROTO_READ) {
        return -2;
    }
    if (rStream.read(m_Buffer + 2, nLen) <= 0) {
        return -1;
    }
    QTX_TRACE(Foundry_CHmiStreamProto_readPacket, "data received len=%d", static_cast<int>(nLen));
    *pnDataLen = static_cast<unsigned short>(nLen);
    *ppData = m_Buffer + 2;
    return static_cast<int>(nLen);
}

int CHmiStreamProto::writePacket(IHmiDataStream& rStream, const unsigned char* pData, unsigned short nDataLen)
{
    if (!HMI_ASSERT((nullptr != pData) && (MAX_STREAMPROTO_DATA >= nDataLen))) {
        return -2;
    }
    unsigned char packet[2 + MAX_STREAMPROTO_DATA];
    hmi_put_be16(packet, nDataLen);
    if (nDataLen == 0) {
        // The header, then the empty data part: a stream answering the
        // empty write with 0 fails the packet.
        if (rStream.write(packet, 2) <= 0 || rStream.write(pData, 0) <= 0) {
            return -1;
        }
    } else {
        // Header and data in one write: on a socket with TCP_NODELAY two
        // writes go out as two segments and wake the reader twice, which
        // made a round trip several times slower than the same bytes sent
        // at once.
        memcpy(packet + 2, pData, nDataLen);
        if (rStream.write(packet, 2U + nDataLen) <= 0) {
            return -1;
        }
    }
    QTX_TRACE(Foundry_CHmiStreamProto_writePacket, "data transmitted len=%d", static_cast<int>(nDataLen));
    return nDataLen;
}
