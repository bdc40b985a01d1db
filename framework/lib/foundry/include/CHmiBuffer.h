/*
 * Keeps all bytes in one vector: getLength reports its size and both getBuffer overloads hand out
 * its storage, or null while it is empty. A pointer from getBuffer is good only until the vector
 * changes size.
 */
#ifndef CHMI_BUFFER_H
#define CHMI_BUFFER_H
// CHmiBuffer: a plain growable byte buffer (IHmiBuffer) without a stream
// position. Copying copies the bytes.
#include "IHmiBuffer.h"

#include <vector>

class CHmiBuffer : public IHmiBuffer {
public:
    CHmiBuffer() = default;
    CHmiBuffer(const void* pData, unsigned int nCount) { append(pData, nCount); }

    void* getBufferSetSize(unsigned int nSize) override;
    void* getBuffer() override { return m_data.empty() ? nullptr : m_data.data(); }
    const void* getBuffer() const override { return m_data.empty() ? nullptr : m_data.data(); }
    unsigned int getLength() const override { return static_cast<unsigned int>(m_data.size()); }
    bool append(const void* pData, unsigned int nCount) override;
    void reset() override { m_data.clear(); }

    // Compares the bytes alone, so two empty buffers are equal.
    bool operator==(const CHmiBuffer& o) const { return m_data == o.m_data; }
    bool operator!=(const CHmiBuffer& o) const { return m_data != o.m_data; }

private:
    std::vector<unsigned char> m_data;
};

#endif
