#ifndef CARCKIT_LOCAL_HEADER_H
#define CARCKIT_LOCAL_HEADER_H
// The local file header in front of a zip member's data (signature
// 0x04034B50). Entries with data descriptors, encrypted entries and names or
// extra fields above 256 bytes are refused.
#include "THmiString.h"

class IHmiStream;

class CArcKitLocalHeader {
public:
    static const unsigned int SIGNATURE = 0x04034B50;
    static const unsigned int FIXED_SIZE = 30;
    static const unsigned short FLAG_ENCRYPTED = 0x0001;
    static const unsigned short FLAG_DATA_DESCRIPTOR = 0x0008;

    virtual ~CArcKitLocalHeader() {}

    // Reads a local header at the stream's position; null (after a non-fatal
    // report) on any failure. The caller owns the result.
    static CArcKitLocalHeader* createFromStream(IHmiStream* stream);

    // 30 + file name length + extra field length: where the member data starts,
    // counted from the header's offset.
    unsigned int getLocalHeaderLength() const
    {
        return FIXED_SIZE + m_FileNameLength + m_ExtraFieldLength;
    }
    unsigned int getUncompressedSize() const { return m_UncompressedSize; }
    unsigned int getCompressedSize() const { return m_CompressedSize; }
    unsigned short getFlags() const { return m_Flags; }
    unsigned short getCompressionMethod() const { return m_CompressionMethod; }
    const THmiString<char>& getFileName() const { return m_FileName; }

private:
    CArcKitLocalHeader() = default;

    unsigned short m_VersionNeeded = 0;     // header offset 4
    unsigned short m_Flags = 0;             // 6
    unsigned short m_CompressionMethod = 0; // 8
    unsigned short m_LastModTime = 0;       // 10
    unsigned short m_LastModDate = 0;       // 12
    unsigned int m_Crc32 = 0;               // 14
    unsigned int m_CompressedSize = 0;      // 18
    unsigned int m_UncompressedSize = 0;    // 22
    unsigned short m_FileNameLength = 0;    // 26
    unsigned short m_ExtraFieldLength = 0;  // 28
    THmiString<char> m_FileName;            // 30
    THmiString<char> m_ExtraField;
    IHmiStream* m_pStream = nullptr;
};

#endif
