/*
 * Hands out file-backed coding streams under m_strPath. A stream whose block file cannot be opened
 * is deleted and null returned, and closeBinaryStream deletes a stream.
 */
#include "CFileBinaryStreamSource.h"

#include "CFileBinaryStream.h"

IBinaryStream* CFileBinaryStreamSource::openBinaryStream(const CODING_FEATURE* feature)
{
    CFileBinaryStream* stream = new CFileBinaryStream(m_strPath);
    if (!stream->openCodingBlock(feature)) {
        delete stream;
        return nullptr;
    }
    return stream;
}

void CFileBinaryStreamSource::closeBinaryStream(IBinaryStream* stream) { delete stream; }
