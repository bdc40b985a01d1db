#include "CFileBinaryStream.h"

#include "CodingFeature.h"

bool CFileBinaryStream::openCodingBlock(const CODING_FEATURE* feature)
{
    if (feature == nullptr || feature->pszFileName == nullptr) {
        return false;
    }
    THmiString<char> path(m_strPath);
    if (!path.isEmpty() && path.getAt(path.getLength() - 1) != '/') {
        path += '/';
    }
    path += feature->pszFileName;
    return m_file.open(path.c_str(), COSFile::eReadOnly, 1);
}

unsigned int CFileBinaryStream::getCodingBlockSize() const
{
    // A size beyond 32 bits is given as the largest one, never cut to its low
    // bits (a file of 4 GiB + 150 bytes would pass for a 150-byte block).
    const long size = m_file.getSize();
    if (size <= 0) {
        return 0u;
    }
    return static_cast<unsigned long>(size) > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned int>(size);
}

bool CFileBinaryStream::readCodingBlock(void* buffer, unsigned int length)
{
    return m_file._read(buffer, length) == static_cast<int>(length);
}
