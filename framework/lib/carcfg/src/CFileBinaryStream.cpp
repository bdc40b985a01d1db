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
    const long size = m_file.getSize();
    return size > 0 ? static_cast<unsigned int>(size) : 0u;
}

bool CFileBinaryStream::readCodingBlock(void* buffer, unsigned int length)
{
    return m_file._read(buffer, length) == static_cast<int>(length);
}
