#ifndef CFILE_BINARY_STREAM_SOURCE_H
#define CFILE_BINARY_STREAM_SOURCE_H
// CFileBinaryStreamSource: block streams from a folder of block files (one
// CFileBinaryStream per record), for tools and hosts without a settings page.
#include "IBinaryStreamSource.h"
#include "THmiString.h"

class CFileBinaryStreamSource : public IBinaryStreamSource {
public:
    explicit CFileBinaryStreamSource(const THmiString<char>& path) : m_strPath(path) {}
    IBinaryStream* openBinaryStream(const CODING_FEATURE* feature) override;
    void closeBinaryStream(IBinaryStream* stream) override;

private:
    THmiString<char> m_strPath;
};

#endif
