#ifndef CFILE_BINARY_STREAM_H
#define CFILE_BINARY_STREAM_H
// CFileBinaryStream: coding blocks from files in one directory, each file
// named exactly like its block. The service numbers are fixed texts. For
// tools and hosts; the library itself reads the settings page.
#include "COSFile.h"
#include "IBinaryStream.h"

class CFileBinaryStream : public IBinaryStream {
public:
    explicit CFileBinaryStream(const THmiString<char>& path) : m_strPath(path) {}

    bool openCodingBlock(const CODING_FEATURE* feature) override;
    unsigned int getCodingBlockSize() const override;
    bool readCodingBlock(void* buffer, unsigned int length) override;
    void getTelefonNumberEmergencyServices(THmiString<char>& number) override { number = "EMERGENCY"; }
    void getTelefonNumberLocalDealer(THmiString<char>& number) override { number = "LOCALDEALER"; }
    void getTelefonNumberPasso(THmiString<char>& number) override { number = "PASSO"; }
    void getTelefonNumberHotline(THmiString<char>& number) override { number = "HOTLINE"; }
    void getTelefonNumberSDARS(THmiString<char>& number) override { number = "SDARS"; }

private:
    COSFile m_file;
    THmiString<char> m_strPath;
};

#endif
