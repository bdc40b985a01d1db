#ifndef IHMI_PROTOCOL_H
#define IHMI_PROTOCOL_H
// IHmiProtocol: a packet protocol over an IHmiDataStream. Protocols are
// creatable by class name (CHmiClassFactory).
//
// readPacket reads one packet: on success it returns the data length N (>= 0)
// and sets *ppData to the data, held by the protocol object until its next
// readPacket, and *pnDataLen to N. writePacket writes one packet of nDataLen
// bytes and returns nDataLen. Both return -1 when the stream fails and -2 on
// a bad argument or an invalid packet.
#include "IHmiCreatable.h"

class IHmiDataStream;

class IHmiProtocol : public IHmiCreatable {
public:
    virtual int readPacket(IHmiDataStream& rStream, unsigned char** ppData, unsigned short* pnDataLen) = 0;
    virtual int writePacket(IHmiDataStream& rStream, const unsigned char* pData, unsigned short nDataLen) = 0;
};

#endif
