/*
 * Owns a resizable byte array. Allocation failures are returned as null or false and never thrown,
 * and appending copies the source first, so a caller may append bytes taken from this same buffer.
 */
#include "CHmiBuffer.h"

#include <cstring>
#include <new>
#include <stdexcept>

void* CHmiBuffer::getBufferSetSize(unsigned int nSize)
{
    // A size of zero empties the buffer and returns null, just as a failed allocation does.
    // Callers cannot tell the two apart by the result.
    if (nSize == 0) {
        m_data.clear();
        return nullptr;
    }
    try {
        m_data.resize(nSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    return m_data.data();
}

bool CHmiBuffer::append(const void* pData, unsigned int nCount)
{
    if (nCount == 0) {
        return true;
    }
    if (pData == nullptr) {
        return false;
    }
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    try {
        // Copy first: the source may lie inside m_data, which may move.
        std::vector<unsigned char> tmp(p, p + nCount);
        m_data.insert(m_data.end(), tmp.begin(), tmp.end());
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}
