#ifndef CHMI_MEMORY_STREAM_H
#define CHMI_MEMORY_STREAM_H
// CHmiMemoryStream: a read/write stream over caller memory of fixed capacity.
//
// The stream holds 'length' bytes (given at construction, at most the
// capacity). Writes overwrite and extend the bytes up to the capacity; a write
// that does not fit completely writes nothing and returns -1. Seeking is
// allowed up to the capacity; a write after a seek past the end fills the gap
// with zeros. The memory is not copied and must outlive the stream.
#include "IHmiStream.h"

class CHmiMemoryStream : public IHmiStream {
public:
    CHmiMemoryStream(void* pMemory, unsigned int nCapacity, unsigned int nLength = 0);

    int read(void* pBuffer, unsigned int nCount) override;
    int write(const void* pBuffer, unsigned int nCount) override;
    bool seek(long nOffset, ESeek eFrom) override;
    long tell() const override { return m_nPos; }
    long getSize() const override { return static_cast<long>(m_nLength); }

    const unsigned char* getData() const { return m_pMemory; }
    unsigned int getLength() const { return m_nLength; }
    unsigned int getCapacity() const { return m_nCapacity; }
    // Forgets the bytes (length 0) and rewinds; the memory is not touched.
    void reset() { m_nLength = 0; m_nPos = 0; }
    void rewind() { m_nPos = 0; }

private:
    unsigned char* m_pMemory;
    unsigned int m_nCapacity;
    unsigned int m_nLength;
    long m_nPos = 0;
};

#endif
