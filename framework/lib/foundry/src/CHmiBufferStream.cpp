/*
 * Implements a growable in-memory stream over a byte vector with a single read/write position.
 * Writes overwrite at the position and extend the data when they pass its end, up to MAX_LENGTH.
 * Reads stop at the end of the data. append adds at the end without moving the position. Memory
 * errors become -1 or false instead of exceptions.
 */
#include "CHmiBufferStream.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Resizes without exceptions; false when the memory is not available.
bool resizeTo(std::vector<unsigned char>& v, size_t n)
{
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace

CHmiBufferStream::CHmiBufferStream(const void* pData, unsigned int nCount)
{
    append(pData, nCount);
}

int CHmiBufferStream::read(void* pBuffer, unsigned int nCount)
{
    if (pBuffer == nullptr && nCount > 0) {
        return -1;
    }
    long size = getSize();
    // At or past the end, read returns 0 and not -1, which marks end of data. A null buffer is an
    // error only when bytes are asked for.
    if (m_nPos >= size || nCount == 0) {
        return 0;
    }
    unsigned long left = static_cast<unsigned long>(size - m_nPos);
    unsigned int n = left < nCount ? static_cast<unsigned int>(left) : nCount;
    std::memcpy(pBuffer, m_data.data() + m_nPos, n);
    m_nPos += n;
    return static_cast<int>(n);
}

int CHmiBufferStream::write(const void* pBuffer, unsigned int nCount)
{
    if (nCount == 0) {
        return 0;
    }
    // Written so that m_nPos + nCount cannot overflow: the sum is never formed unless it stays
    // within MAX_LENGTH.
    if (pBuffer == nullptr || nCount > MAX_LENGTH || static_cast<unsigned long>(m_nPos) > MAX_LENGTH - nCount) {
        return -1;
    }
    size_t end = static_cast<size_t>(m_nPos) + nCount;
    if (end > m_data.size()) {
        // The source may lie inside our own bytes, which may move.
        const unsigned char* src = static_cast<const unsigned char*>(pBuffer);
        bool inside = !m_data.empty() && src >= m_data.data() && src < m_data.data() + m_data.size();
        std::vector<unsigned char> copy;
        if (inside) {
            try {
                copy.assign(src, src + nCount);
            } catch (const std::bad_alloc&) {
                return -1;
            }
            pBuffer = copy.data();
        }
        if (!resizeTo(m_data, end)) {
            return -1;
        }
        std::memcpy(m_data.data() + m_nPos, pBuffer, nCount);
    } else {
        // Inside the existing size no reallocation happens. memmove is used because the source may
        // overlap the destination within m_data.
        std::memmove(m_data.data() + m_nPos, pBuffer, nCount);
    }
    m_nPos = static_cast<long>(end);
    return static_cast<int>(nCount);
}

bool CHmiBufferStream::seek(long nOffset, ESeek eFrom)
{
    // A seek may not pass MAX_LENGTH, but it may go past the current end. A later write then fills
    // the gap with zero bytes through the resize.
    return seekTarget(m_nPos, getSize(), nOffset, eFrom, static_cast<long>(MAX_LENGTH), m_nPos);
}

void* CHmiBufferStream::getBufferSetSize(unsigned int nSize)
{
    if (nSize == 0) {
        m_data.clear();
        m_nPos = 0;
        return nullptr;
    }
    if (nSize > MAX_LENGTH || !resizeTo(m_data, nSize)) {
        return nullptr;
    }
    m_nPos = 0;
    return m_data.data();
}

bool CHmiBufferStream::append(const void* pData, unsigned int nCount)
{
    if (nCount == 0) {
        return true;
    }
    long pos = m_nPos;
    // Writes at the end, then puts the position back, so a reader in the middle of the data keeps
    // its place.
    m_nPos = getSize();
    bool ok = write(pData, nCount) == static_cast<int>(nCount);
    m_nPos = pos;
    return ok;
}

void CHmiBufferStream::reset()
{
    m_data.clear();
    m_nPos = 0;
}

void CHmiBufferStream::clear()
{
    // Unlike reset, which keeps the capacity, swapping with an empty vector also frees the memory.
    std::vector<unsigned char>().swap(m_data);
    m_nPos = 0;
}
