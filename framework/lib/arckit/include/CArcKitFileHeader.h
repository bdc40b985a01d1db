#ifndef CARCKIT_FILE_HEADER_H
#define CARCKIT_FILE_HEADER_H
// One entry of a zip archive's central directory (signature 0x02014B50), with
// the entry's local header. getFileContent() extracts the member: stored
// (method 0) or deflated (any other method is inflated as deflate data).
#include "THmiString.h"

#include <memory>

class CArcKitLocalHeader;
class CHmiBufferStream;
class IHmiStream;

class CArcKitFileHeader {
public:
    static const unsigned int SIGNATURE = 0x02014B50;
    static const unsigned short FLAG_UTF8 = 0x0800;
    // Longest name, extra field or comment accepted.
    static const unsigned int MAX_VARIABLE_LENGTH = 256;
    // Largest compressed member extracted (1 GiB).
    static const unsigned int MAX_COMPRESSED_SIZE = 0x40000000;

    ~CArcKitFileHeader();
    CArcKitFileHeader(const CArcKitFileHeader&) = delete;
    CArcKitFileHeader& operator=(const CArcKitFileHeader&) = delete;

    // Reads a central header at the stream's position, then the entry's local
    // header (the stream is positioned after the central header again). Null
    // (after a non-fatal report) on any failure. The caller owns the result;
    // it keeps using the stream, which must outlive it.
    static CArcKitFileHeader* createFromStream(IHmiStream* stream);

    THmiString<char> getFileName() const { return m_FileName; }
    // The same name without a copy; valid as long as the header.
    const THmiString<char>& fileName() const { return m_FileName; }
    // The member's bytes in a new stream (the caller owns it), or null. An empty
    // member cannot be extracted, nor one announcing more than a buffer stream
    // can hold. Memory follows the data: a deflated member is inflated into a
    // buffer that grows as output comes, up to the announced size. The CRC-32
    // is not checked.
    CHmiBufferStream* getFileContent();

    unsigned short getFlags() const { return m_Flags; }
    unsigned short getCompressionMethod() const { return m_CompressionMethod; }
    unsigned int getCrc32() const { return m_Crc32; }
    unsigned int getCompressedSize() const { return m_CompressedSize; }
    unsigned int getUncompressedSize() const { return m_UncompressedSize; }
    unsigned int getLocalHeaderOffset() const { return m_LocalHeaderOffset; }
    const THmiString<char>& getFileComment() const { return m_FileComment; }
    // Null when the local header was refused (the member cannot be extracted).
    const CArcKitLocalHeader* getLocalHeader() const { return m_pLocalHeader.get(); }

private:
    CArcKitFileHeader();

    unsigned short m_VersionMadeBy = 0;      // header offset 4
    unsigned short m_VersionNeeded = 0;      // 6
    unsigned short m_Flags = 0;              // 8
    unsigned short m_CompressionMethod = 0;  // 10
    unsigned short m_LastModTime = 0;        // 12
    unsigned short m_LastModDate = 0;        // 14
    unsigned int m_Crc32 = 0;                // 16
    unsigned int m_CompressedSize = 0;       // 20
    unsigned int m_UncompressedSize = 0;     // 24
    unsigned short m_FileNameLength = 0;     // 28
    unsigned short m_ExtraFieldLength = 0;   // 30
    unsigned short m_FileCommentLength = 0;  // 32
    unsigned short m_DiskNumberStart = 0;    // 34
    unsigned short m_InternalAttributes = 0; // 36
    unsigned int m_ExternalAttributes = 0;   // 38
    unsigned int m_LocalHeaderOffset = 0;    // 42
    THmiString<char> m_FileName;             // 46
    THmiString<char> m_ExtraField;
    THmiString<char> m_FileComment;
    IHmiStream* m_pStream = nullptr;
    std::unique_ptr<CArcKitLocalHeader> m_pLocalHeader;
};

#endif
