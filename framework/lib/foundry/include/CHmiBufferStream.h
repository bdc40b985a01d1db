#ifndef CHMI_BUFFER_STREAM_H
#define CHMI_BUFFER_STREAM_H
// CHmiBufferStream: a growable in-memory stream.
//
// Writes at the position overwrite and extend the bytes; a write after a seek
// past the end fills the gap with zeros. Reads stop at the end. The length is
// limited to 0x7FFFFFFF bytes; a write that would go beyond, or that cannot get
// the memory, returns -1 and changes nothing.
//
// Copying copies the bytes and the position. operator== compares the bytes
// only (images are compared byte for byte). The stream is also an IHmiBuffer,
// so producers can fill it directly.
#include "IHmiBuffer.h"
#include "IHmiStream.h"

#include <vector>

class CHmiBufferStream : public IHmiStream, public IHmiBuffer {
public:
    CHmiBufferStream() = default;
    // Starts with a copy of the bytes, positioned at 0.
    CHmiBufferStream(const void* pData, unsigned int nCount);
    CHmiBufferStream(const CHmiBufferStream&) = default;
    CHmiBufferStream& operator=(const CHmiBufferStream&) = default;

    // IHmiStream
    int read(void* pBuffer, unsigned int nCount) override;
    int write(const void* pBuffer, unsigned int nCount) override;
    bool seek(long nOffset, ESeek eFrom) override;
    long tell() const override { return m_nPos; }
    long getSize() const override { return static_cast<long>(m_data.size()); }

    // IHmiBuffer
    void* getBufferSetSize(unsigned int nSize) override;
    void* getBuffer() override { return m_data.empty() ? nullptr : m_data.data(); }
    const void* getBuffer() const override { return m_data.empty() ? nullptr : m_data.data(); }
    unsigned int getLength() const override { return static_cast<unsigned int>(m_data.size()); }
    bool append(const void* pData, unsigned int nCount) override;
    // Empties the stream and rewinds; the memory is kept for reuse.
    void reset() override;

    // The bytes (null while empty).
    const unsigned char* getData() const { return m_data.empty() ? nullptr : m_data.data(); }
    // Empties the stream, rewinds and releases the memory.
    void clear();
    // Moves the position to 0.
    void rewind() { m_nPos = 0; }

    bool operator==(const CHmiBufferStream& o) const { return m_data == o.m_data; }
    bool operator!=(const CHmiBufferStream& o) const { return m_data != o.m_data; }

    static const unsigned int MAX_LENGTH = 0x7FFFFFFF;

private:
    std::vector<unsigned char> m_data;
    long m_nPos = 0;
};

#endif
