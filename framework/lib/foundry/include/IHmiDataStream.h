#ifndef IHMI_DATA_STREAM_H
#define IHMI_DATA_STREAM_H
// IHmiDataStream: a connection-like byte stream (no position), such as a
// connected socket. Packet protocols (IHmiProtocol) read and write over it.
//
// read waits until all nCount bytes have arrived and returns nCount; it
// returns 0 when the peer has closed the connection before the first byte
// (and for nCount 0) and -1 on an error or when the connection ends part-way.
// write sends all bytes and returns nCount, 0 for nCount 0, -1 on an error.
// So any positive result of a read or write is complete.
class IHmiDataStream {
public:
    virtual ~IHmiDataStream() {}
    virtual int read(void* pBuffer, unsigned int nCount) = 0;
    virtual int write(const void* pBuffer, unsigned int nCount) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
};

#endif
