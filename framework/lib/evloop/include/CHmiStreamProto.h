#ifndef CHMI_STREAM_PROTO_H
#define CHMI_STREAM_PROTO_H
// CHmiStreamProto: length-prefixed packets over a data stream (a connected
// socket, for example). Creatable by the class name "CHmiStreamProto".
//
// Packet: 2 bytes data length N, high byte first, then the N data bytes.
// writePacket sends at most MAX_STREAMPROTO_DATA (2048) bytes; readPacket
// takes up to MAX_STREAMPROTO_READ (2053) bytes into the object's receive
// buffer, where the data stays until the next readPacket on the same object.
// One thread at a time reads with an object.
//
// Results: N, -1 when the stream fails, -2 on a bad argument or an over-long
// packet. After a -2 for an over-long header the stream is out of step (the
// header was consumed, the data was not): the caller closes the connection.
#include "CHmiClassFactory.h"
#include "CHmiClassInfo.h"
#include "IHmiProtocol.h"

enum { MAX_STREAMPROTO_DATA = 2048, MAX_STREAMPROTO_READ = 2053 };

class CHmiStreamProto : public IHmiProtocol {
public:
    class CHmiStreamProtoFactory : public CHmiClassFactory {
    public:
        CHmiStreamProtoFactory() : CHmiClassFactory("CHmiStreamProto") {}
        IHmiCreatable* createObject() override;
        bool deleteObject(IHmiCreatable* pObject) override;
    };

    static const CHmiClassInfo CLASSINFO;
    static CHmiStreamProtoFactory FACTORY;

    CHmiStreamProto() = default;
    ~CHmiStreamProto() override = default;
    CHmiStreamProto(const CHmiStreamProto&) = delete;
    CHmiStreamProto& operator=(const CHmiStreamProto&) = delete;

    const CHmiClassInfo& getClassInfo() const override { return CLASSINFO; }
    unsigned int getClassSize() const override { return sizeof(CHmiStreamProto); }
    int readPacket(IHmiDataStream& rStream, unsigned char** ppData, unsigned short* pnDataLen) override;
    int writePacket(IHmiDataStream& rStream, const unsigned char* pData, unsigned short nDataLen) override;

private:
    unsigned char m_Buffer[2 + MAX_STREAMPROTO_READ];
};

#endif
