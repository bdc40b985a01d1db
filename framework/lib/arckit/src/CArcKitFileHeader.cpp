// Central directory entries and local headers of zip archives, and the
// extraction of a member.
#include "CArcKitFileHeader.h"

#include "CArcKitLocalHeader.h"
#include "CHmiBufferStream.h"
#include "HmiAssert.h"
#include "HmiStreamIO.h"
#include "HmiUncompress.h"
#include "IHmiStream.h"
#include "QTX_tracesite.h"

#include <cstring>
#include <memory>
#include <new>

QTX_SCOPE(Zip_CArcKitFileHeader_getFileContent, QTX_LVL_ERROR | QTX_LVL_WARNING);

namespace {

// A string of at most 'length' bytes that stops early at a NUL byte.
THmiString<char> boundedString(const char* bytes, size_t length)
{
    // memchr finds the first NUL within 'length'. For the 4 bytes a, b, NUL, c the string is "ab";
    // without a NUL, all bytes are kept.
    const void* nul = std::memchr(bytes, '\0', length);
    return THmiString<char>(bytes, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length);
}

// Reads 'length' bytes through 'buffer' into 'target'; false on a short read.
bool readVariable(IHmiStream* stream, char* buffer, unsigned int length, THmiString<char>& target)
{
    if (length == 0) {
        target.makeEmpty();
        return true;
    }
    // 'buffer' must hold 'length' bytes, and every caller checks the length against
    // MAX_VARIABLE_LENGTH first. A short read or an error count fails.
    if (stream->read(buffer, length) != static_cast<int>(length)) {
        return false;
    }
    target = boundedString(buffer, length);
    return true;
}

unsigned int largest(unsigned int a, unsigned int b, unsigned int c)
{
    unsigned int m = a > b ? a : b;
    return m > c ? m : c;
}

} // namespace

// ------------------------------------------------------------ CArcKitLocalHeader

CArcKitLocalHeader* CArcKitLocalHeader::createFromStream(IHmiStream* stream)
{
    if (stream == nullptr) {
        HMI_ASSERT("trying to create CArcKitLocalHeader from nullptr stream" && false);
        return nullptr;
    }
    // The signature is checked before anything is allocated.
    unsigned int signature = 0;
    if (!readUInt32LE(stream, signature)) {
        HMI_ASSERT("could not read local file header signature" && false);
        return nullptr;
    }
    if (signature != SIGNATURE) {
        HMI_ASSERT("stream does not look like a zip local file header (magic number doesn't match)" && false);
        return nullptr;
    }
    // Owned here until it is complete; every refusal below frees it.
    std::unique_ptr<CArcKitLocalHeader> header(new (std::nothrow) CArcKitLocalHeader());
    if (!header) {
        return nullptr;
    }
    header->m_pStream = stream;
    // The 26 bytes after the signature are read in on-disk order; together with the signature they
    // make FIXED_SIZE (30).
    if (!readUInt16LE(stream, header->m_VersionNeeded) || !readUInt16LE(stream, header->m_Flags) ||
        !readUInt16LE(stream, header->m_CompressionMethod) || !readUInt16LE(stream, header->m_LastModTime) ||
        !readUInt16LE(stream, header->m_LastModDate) || !readUInt32LE(stream, header->m_Crc32) ||
        !readUInt32LE(stream, header->m_CompressedSize) || !readUInt32LE(stream, header->m_UncompressedSize) ||
        !readUInt16LE(stream, header->m_FileNameLength) || !readUInt16LE(stream, header->m_ExtraFieldLength)) {
        HMI_ASSERT("could not read zip local file header data from stream" && false);
        return nullptr;
    }
    // Encryption is tested first: encrypting writers also set the data
    // descriptor flag, and such an entry is refused as encrypted.
    if (header->m_Flags & FLAG_ENCRYPTED) {
        HMI_ASSERT("encrypted zips are not implemented" && false);
        return nullptr;
    }
    if (header->m_Flags & FLAG_DATA_DESCRIPTOR) {
        HMI_ASSERT("data decriptors not implemented" && false);
        return nullptr;
    }
    // Both fields pass through the same 256-byte buffer, so the larger length decides: a 300-byte
    // name is refused even with an empty extra field.
    const unsigned int maxLength = header->m_FileNameLength > header->m_ExtraFieldLength ? header->m_FileNameLength
                                                                                         : header->m_ExtraFieldLength;
    if (maxLength > CArcKitFileHeader::MAX_VARIABLE_LENGTH) {
        HMI_ASSERT("CArcKitFileHeader: filename too long in zip file" && false);
        return nullptr;
    }
    char buffer[CArcKitFileHeader::MAX_VARIABLE_LENGTH];
    if (!readVariable(stream, buffer, header->m_FileNameLength, header->m_FileName)) {
        HMI_ASSERT("error reading filename from zip file header" && false);
        return nullptr;
    }
    if (!readVariable(stream, buffer, header->m_ExtraFieldLength, header->m_ExtraField)) {
        HMI_ASSERT("error reading extra field from zip file header" && false);
        return nullptr;
    }
    return header.release();
}

// ------------------------------------------------------------- CArcKitFileHeader

CArcKitFileHeader::CArcKitFileHeader() = default;
// The unique_ptr frees the local header; the stream is not owned.
CArcKitFileHeader::~CArcKitFileHeader() = default;

// Reads the signature, the fixed fields, then the name, extra field and comment. It then jumps to
// the local header offset, reads that header, and returns to just after the central header, so
// entries read in sequence follow each other.
CArcKitFileHeader* CArcKitFileHeader::createFromStream(IHmiStream* stream)
{
    if (stream == nullptr) {
        HMI_ASSERT("trying to create CArcKitFileHeader from nullptr stream" && false);
        return nullptr;
    }
    unsigned int signature = 0;
    if (!readUInt32LE(stream, signature)) {
        HMI_ASSERT("could not read central file header signature" && false);
        return nullptr;
    }
    if (signature != SIGNATURE) {
        HMI_ASSERT("stream does not look like a zip file header (magic number doesn't match)" && false);
        return nullptr;
    }
    // Owned here until it is complete; every refusal below frees it.
    std::unique_ptr<CArcKitFileHeader> header(new (std::nothrow) CArcKitFileHeader());
    if (!header) {
        return nullptr;
    }
    header->m_pStream = stream;
    // The 42 bytes after the signature are read in on-disk order, ending with the local header
    // offset; with the signature the fixed part is 46 bytes.
    if (!readUInt16LE(stream, header->m_VersionMadeBy) || !readUInt16LE(stream, header->m_VersionNeeded) ||
        !readUInt16LE(stream, header->m_Flags) || !readUInt16LE(stream, header->m_CompressionMethod) ||
        !readUInt16LE(stream, header->m_LastModTime) || !readUInt16LE(stream, header->m_LastModDate) ||
        !readUInt32LE(stream, header->m_Crc32) || !readUInt32LE(stream, header->m_CompressedSize) ||
        !readUInt32LE(stream, header->m_UncompressedSize) || !readUInt16LE(stream, header->m_FileNameLength) ||
        !readUInt16LE(stream, header->m_ExtraFieldLength) || !readUInt16LE(stream, header->m_FileCommentLength) ||
        !readUInt16LE(stream, header->m_DiskNumberStart) || !readUInt16LE(stream, header->m_InternalAttributes) ||
        !readUInt32LE(stream, header->m_ExternalAttributes) || !readUInt32LE(stream, header->m_LocalHeaderOffset)) {
        HMI_ASSERT("could not read zip file header data from stream" && false);
        return nullptr;
    }
    if (header->m_DiskNumberStart != 0) {
        HMI_ASSERT("cannot handle multipart zip" && false);
        return nullptr;
    }
    if (header->m_Flags & FLAG_UTF8) {
        HMI_ASSERT("UTF-8 filenames not implemented" && false);
        return nullptr;
    }
    // All three variable fields share one 256-byte buffer. For example, lengths 20, 0 and 300
    // refuse the entry because of its comment.
    const unsigned int maxLength =
        largest(header->m_FileNameLength, header->m_ExtraFieldLength, header->m_FileCommentLength);
    if (maxLength > MAX_VARIABLE_LENGTH) {
        HMI_ASSERT("CArcKitFileHeader: filename too long in zip file" && false);
        return nullptr;
    }
    char buffer[MAX_VARIABLE_LENGTH];
    if (!readVariable(stream, buffer, header->m_FileNameLength, header->m_FileName)) {
        HMI_ASSERT("error reading filename from zip file header" && false);
        return nullptr;
    }
    if (!readVariable(stream, buffer, header->m_ExtraFieldLength, header->m_ExtraField)) {
        HMI_ASSERT("error reading extra field from zip file header" && false);
        return nullptr;
    }
    if (!readVariable(stream, buffer, header->m_FileCommentLength, header->m_FileComment)) {
        HMI_ASSERT("error reading file comment from zip file header" && false);
        return nullptr;
    }

    // This is where the next central header starts.
    const long currentPos = stream->tell();
    if (currentPos < 0) {
        HMI_ASSERT("stream could not tell current position" && false);
        return nullptr;
    }
    if (!stream->seek(static_cast<long>(header->m_LocalHeaderOffset), IHmiStream::eSeekBegin)) {
        HMI_ASSERT("could not seek stream to position of local file header" && false);
        return nullptr;
    }
    // A refused local header leaves the entry listed but not extractable.
    header->m_pLocalHeader.reset(CArcKitLocalHeader::createFromStream(stream));
    // The stream is returned here whether or not the local header was accepted; if this fails the
    // entry is refused, since the next read would start in the wrong place.
    if (!stream->seek(currentPos, IHmiStream::eSeekBegin)) {
        HMI_ASSERT("could not seek stream to currentPos" && false);
        return nullptr;
    }
    return header.release();
}

// Checks the sizes and the local header, seeks to the member data, and reads at most the
// compressed size. It then copies stored data or inflates anything else into a new buffer stream,
// which is rewound and returned. Every early return frees what was allocated.
CHmiBufferStream* CArcKitFileHeader::getFileContent()
{
    QTX_USE(Zip_CArcKitFileHeader_getFileContent);
    // Size checks come before any seek or allocation: a compressed size above 1 GiB, a zero on
    // either side, or an uncompressed size above CHmiBufferStream::MAX_LENGTH ends here.
    if (m_CompressedSize > MAX_COMPRESSED_SIZE) {
        HMI_ASSERT("CArcKitFileHeader: m_CompressedSize too big" && false);
        return nullptr;
    }
    if (m_UncompressedSize == 0) {
        HMI_ASSERT("CArcKitFileHeader: m_UncompressedSize is0" && false);
        return nullptr;
    }
    if (m_CompressedSize == 0) {
        HMI_ASSERT("CArcKitFileHeader: m_CompressedSize is0" && false);
        return nullptr;
    }
    if (m_UncompressedSize > CHmiBufferStream::MAX_LENGTH) {
        HMI_ASSERT("CArcKitFileHeader: m_UncompressedSize too big" && false);
        return nullptr;
    }
    if (m_pLocalHeader == nullptr) {
        HMI_ASSERT("CArcKitFileHeader: m_pLocalHeader is nullptr in getFileContent" && false);
        return nullptr;
    }
    // The data follows the local header's own name and extra field, whose lengths may differ from
    // the central entry's. For example, offset 100 with an 8-byte local name and no extra field
    // gives 100 + 30 + 8 = 138.
    const unsigned long dataOffset =
        static_cast<unsigned long>(m_LocalHeaderOffset) + m_pLocalHeader->getLocalHeaderLength();
    if (!m_pStream->seek(static_cast<long>(dataOffset), IHmiStream::eSeekBegin)) {
        HMI_ASSERT("CArcKitFileHeader: seek2 in stream failed" && false);
        return nullptr;
    }
    // Never more room than the stream still holds: the size is the archive's word.
    unsigned int toRead = m_CompressedSize;
    // An unknown (negative) size skips the clamp. For example, a 1000-byte stream with data at 138
    // and an announced 2000 bytes gives toRead = 862.
    const long streamSize = m_pStream->getSize();
    if (streamSize >= 0 && static_cast<unsigned long>(streamSize) >= dataOffset &&
        static_cast<unsigned long>(streamSize) - dataOffset < toRead) {
        toRead = static_cast<unsigned int>(static_cast<unsigned long>(streamSize) - dataOffset);
    }
    std::unique_ptr<unsigned char[]> compressed(new (std::nothrow) unsigned char[toRead > 0 ? toRead : 1]);
    if (!compressed) {
        return nullptr;
    }
    // A short read is accepted; it is only reported below.
    const int readResult = toRead > 0 ? m_pStream->read(compressed.get(), toRead) : 0;
    if (readResult < 0) {
        HMI_ASSERT("CArcKitFileHeader: read2 in stream failed" && false);
        return nullptr;
    }
    const unsigned int bytesRead = static_cast<unsigned int>(readResult);
    // A count differing from the announced compressed size is reported, not refused.
    HMI_ASSERT(bytesRead == m_CompressedSize);

    std::unique_ptr<CHmiBufferStream> content(new (std::nothrow) CHmiBufferStream());
    if (!content) {
        return nullptr;
    }
    unsigned long destLen = 0;
    if (m_CompressionMethod == 0) {
        // Stored: never more than the bytes that were there.
        destLen = m_UncompressedSize < bytesRead ? m_UncompressedSize : bytesRead;
        // The copy is bounded by both counts: 500 announced and 300 read gives 300. If nothing was
        // read, the stream stays empty and is returned after the size report.
        if (destLen > 0 && !content->append(compressed.get(), static_cast<unsigned int>(destLen))) {
            return nullptr;
        }
    } else {
        // Inflated into a buffer that grows with the output (never beyond the
        // announced size) rather than one sized up front by the announced
        // size, which comes from the archive and may be far above the data.
        const int result = hmi_uncompress_append(*content, m_UncompressedSize, compressed.get(), bytesRead,
                                                 m_CompressionMethod);
        // hmi_uncompress_append got the compression method as its window parameter and the
        // announced uncompressed size as its limit. destLen is what it appended, complete or not,
        // and only feeds the trace.
        destLen = content->getLength();
        // Any nonzero code, such as -5 when the output would exceed the announced size, discards
        // the partial content through the unique_ptr.
        if (result != 0) {
            HMI_ASSERT("CArcKitLocalHeader: error unzipping buffer" && false);
            QTX_TRACE(Zip_CArcKitFileHeader_getFileContent,
                      "hmi_uncompress returned %d uncompressed size: %d compressed size: %d destlen: %lu", result,
                      static_cast<int>(m_UncompressedSize), static_cast<int>(m_CompressedSize), destLen);
            return nullptr;
        }
    }
    // A length below the announced size, from stored data cut short or a deflate stream that
    // finished early, is only reported.
    HMI_ASSERT(destLen == m_UncompressedSize);
    compressed.reset();
    // Rewound so the caller reads from the member's first byte.
    content->rewind();
    return content.release();
}
