/*
 * Reads from caller-owned bytes without copying them. The bytes must stay alive and unchanged
 * while the view is used, and writes always fail.
 */
#include "CHmiBufferStreamRO.h"

#include "CHmiBufferStream.h"

#include <cstring>

CHmiBufferStreamRO::CHmiBufferStreamRO(const CHmiBufferStream& rStream)
{
    // Points at the other stream's bytes. The view goes stale once that stream reallocates or
    // clears them.
    setData(rStream.getData(), rStream.getLength());
}

void CHmiBufferStreamRO::setData(const void* pData, unsigned int nLength)
{
    m_pData = static_cast<const unsigned char*>(pData);
    // A null pointer gives an empty view, whatever length is passed.
    m_nLength = pData != nullptr ? nLength : 0;
    m_nPos = 0;
}

int CHmiBufferStreamRO::read(void* pBuffer, unsigned int nCount)
{
    if (pBuffer == nullptr && nCount > 0) {
        return -1;
    }
    if (m_nPos >= static_cast<long>(m_nLength) || nCount == 0) {
        return 0;
    }
    unsigned int left = m_nLength - static_cast<unsigned int>(m_nPos);
    unsigned int n = left < nCount ? left : nCount;
    // Keeps the count within the int return value.
    if (n > 0x7FFFFFFFu) {
        n = 0x7FFFFFFFu;
    }
    std::memcpy(pBuffer, m_pData + m_nPos, n);
    m_nPos += n;
    return static_cast<int>(n);
}

int CHmiBufferStreamRO::write(const void*, unsigned int)
{
    return -1;
}

bool CHmiBufferStreamRO::seek(long nOffset, ESeek eFrom)
{
    return seekTarget(m_nPos, static_cast<long>(m_nLength), nOffset, eFrom, static_cast<long>(m_nLength), m_nPos);
}
