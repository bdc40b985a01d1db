#ifndef CPACKET_STREAM_H
#define CPACKET_STREAM_H
#include "COSSocket.h"
#include "IHmiDataStream.h"

// The socket as readPacket reads it, remembering what the first read of a
// packet found: the end of the stream there is a close between packets, any
// later failure a packet cut off.
class CPacketStream : public IHmiDataStream {
public:
    explicit CPacketStream(COSSocket& rSocket) : m_rSocket(rSocket) {}
    void startPacket() { m_nReads = 0; m_nFirst = -1; }
    bool closedBetweenPackets() const { return m_nReads == 1 && m_nFirst == 0; }

    int read(void* pBuffer, unsigned int nCount) override
    {
        const int n = m_rSocket.read(pBuffer, nCount);
        if (m_nReads++ == 0) {
            m_nFirst = n;
        }
        return n;
    }
    int write(const void* pBuffer, unsigned int nCount) override { return m_rSocket.write(pBuffer, nCount); }
    bool isOpen() const override { return m_rSocket.isOpen(); }
    void close() override { m_rSocket.close(); }

private:
    COSSocket& m_rSocket;
    int m_nReads = 0;
    int m_nFirst = -1;
};

#endif
