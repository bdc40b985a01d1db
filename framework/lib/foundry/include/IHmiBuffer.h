#ifndef IHMI_BUFFER_H
#define IHMI_BUFFER_H
// IHmiBuffer: a growable byte buffer that producers (e.g. compressors) fill.
//
// CHmiBufferStream implements it, so a buffer stream can be handed to any
// producer and read back as a stream. Failures (out of memory) are results.
class IHmiBuffer {
public:
    virtual ~IHmiBuffer() {}
    // Resizes the buffer to nSize bytes (bytes up to the old length are kept,
    // new bytes are zero) and rewinds any read/write position to 0. Returns the
    // data pointer; null when nSize is 0 (the buffer is then empty) or the
    // memory is not available (the buffer is then unchanged).
    virtual void* getBufferSetSize(unsigned int nSize) = 0;
    // The data pointer, or null while the buffer is empty.
    virtual void* getBuffer() = 0;
    virtual const void* getBuffer() const = 0;
    // Number of bytes held.
    virtual unsigned int getLength() const = 0;
    // Appends bytes at the end (any position is not moved); the bytes may lie
    // inside the buffer itself. False when out of memory or for null data with
    // a non-zero count.
    virtual bool append(const void* pData, unsigned int nCount) = 0;
    // Empties the buffer (capacity may be kept) and rewinds.
    virtual void reset() = 0;
};

#endif
