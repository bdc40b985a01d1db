/*
 * Reads and writes a caller-supplied byte buffer as a stream with a position, a length of valid
 * bytes and a fixed capacity; writes may grow the length up to the capacity, and reads stop at the
 * length.
 */
#include "CHmiMemoryStream.h"

#include <cstring>

CHmiMemoryStream::CHmiMemoryStream(void* pMemory, unsigned int nCapacity, unsigned int nLength)
    : m_pMemory(static_cast<unsigned char*>(pMemory)),
      m_nCapacity(pMemory != nullptr ? (nCapacity > 0x7FFFFFFFu ? 0x7FFFFFFFu : nCapacity) : 0),
      m_nLength(nLength < m_nCapacity ? nLength : m_nCapacity)
{
}

int CHmiMemoryStream::read(void* pBuffer, unsigned int nCount)
{
    if (pBuffer == nullptr && nCount > 0) {
        return -1;
    }
    if (m_nPos >= static_cast<long>(m_nLength) || nCount == 0) {
        return 0;
    }
    unsigned int left = m_nLength - static_cast<unsigned int>(m_nPos);
    unsigned int n = left < nCount ? left : nCount;
    std::memcpy(pBuffer, m_pMemory + m_nPos, n);
    m_nPos += n;
    return static_cast<int>(n);
}

int CHmiMemoryStream::write(const void* pBuffer, unsigned int nCount)
{
    if (nCount == 0) {
        return 0;
    }
    // Comparing the position with capacity minus count avoids overflowing position plus count; a
    // write that does not fit entirely is refused, never shortened.
    if (pBuffer == nullptr || nCount > m_nCapacity || static_cast<unsigned long>(m_nPos) > m_nCapacity - nCount) {
        return -1;
    }
    unsigned int pos = static_cast<unsigned int>(m_nPos);
    // After a seek past the end the gap is zero-filled: with length 4 and position 10, writing 2
    // bytes zeroes bytes 4 to 9 and leaves length 12.
    if (pos > m_nLength) {
        std::memset(m_pMemory + m_nLength, 0, pos - m_nLength);
    }
    std::memmove(m_pMemory + pos, pBuffer, nCount);
    m_nPos = pos + nCount;
    if (static_cast<unsigned int>(m_nPos) > m_nLength) {
        m_nLength = static_cast<unsigned int>(m_nPos);
    }
    return static_cast<int>(nCount);
}

bool CHmiMemoryStream::seek(long nOffset, ESeek eFrom)
{
    return seekTarget(m_nPos, static_cast<long>(m_nLength), nOffset, eFrom, static_cast<long>(m_nCapacity), m_nPos);
}
