#ifndef CHMI_BUFFER_STREAM_RO_H
#define CHMI_BUFFER_STREAM_RO_H
// CHmiBufferStreamRO: a read-only stream over memory the caller keeps alive.
//
// write always fails (-1); seeking past the end fails. The bytes are not
// copied: the view is valid as long as the caller's memory.
#include "IHmiStream.h"

class CHmiBufferStream;

class CHmiBufferStreamRO : public IHmiStream {
public:
    CHmiBufferStreamRO() = default;
    CHmiBufferStreamRO(const void* pData, unsigned int nLength) { setData(pData, nLength); }
    // A view of the stream's current bytes (invalid once it grows or is reset).
    explicit CHmiBufferStreamRO(const CHmiBufferStream& rStream);

    // Points the view at other memory and rewinds. Null data gives an empty view.
    void setData(const void* pData, unsigned int nLength);

    int read(void* pBuffer, unsigned int nCount) override;
    int write(const void* pBuffer, unsigned int nCount) override;
    bool seek(long nOffset, ESeek eFrom) override;
    long tell() const override { return m_nPos; }
    long getSize() const override { return static_cast<long>(m_nLength); }

    const unsigned char* getData() const { return m_pData; }
    unsigned int getLength() const { return m_nLength; }
    void rewind() { m_nPos = 0; }

private:
    const unsigned char* m_pData = nullptr;
    unsigned int m_nLength = 0;
    long m_nPos = 0;
};

#endif
