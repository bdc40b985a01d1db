#include "CHmiStreamProto.h"

#include "EvLoopTrace.h"
#include "IHmiDataStream.h"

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
    const unsigned int nLen = static_cast<unsigned int>(m_Buffer[0]) * 256U + m_Buffer[1];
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
    const unsigned char header[2] = {static_cast<unsigned char>(nDataLen >> 8),
                                     static_cast<unsigned char>(nDataLen & 0xFF)};
    if (rStream.write(header, 2) <= 0) {
        return -1;
    }
    if (rStream.write(pData, nDataLen) <= 0) {
        return -1;
    }
    QTX_TRACE(Foundry_CHmiStreamProto_writePacket, "data transmitted len=%d", static_cast<int>(nDataLen));
    return nDataLen;
}
