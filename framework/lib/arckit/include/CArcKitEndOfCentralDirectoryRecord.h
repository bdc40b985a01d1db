#ifndef CARCKIT_END_OF_CENTRAL_DIRECTORY_RECORD_H
#define CARCKIT_END_OF_CENTRAL_DIRECTORY_RECORD_H
// The end-of-central-directory record of a zip archive: 22 bytes at the very
// end of the archive (an archive comment is not supported), signature
// 0x06054B50, all fields little-endian.
class IHmiStream;

class CArcKitEndOfCentralDirectoryRecord {
public:
    static const unsigned int SIGNATURE = 0x06054B50;
    static const unsigned int RECORD_SIZE = 22;

    // Reads the record from the last 22 bytes of the stream; null (after a
    // non-fatal report) when there is none. The caller owns the result.
    static CArcKitEndOfCentralDirectoryRecord* createFromStream(IHmiStream* stream);

    unsigned short getDiskOfCentralDir() const { return m_DiskOfCentralDir; }
    unsigned short getNumberOfDirEntries() const { return m_EntriesOnDisk; }
    unsigned int getDiskRelativeOffset() const { return m_CentralDirOffset; }

    unsigned short getDiskNumber() const { return m_DiskNumber; }
    unsigned short getTotalEntries() const { return m_TotalEntries; }
    unsigned int getCentralDirSize() const { return m_CentralDirSize; }
    unsigned short getCommentLength() const { return m_CommentLength; }

private:
    CArcKitEndOfCentralDirectoryRecord() = default;

    unsigned short m_DiskNumber = 0;       // record offset 4
    unsigned short m_DiskOfCentralDir = 0; // 6
    unsigned short m_TotalEntries = 0;     // 10
    unsigned short m_EntriesOnDisk = 0;    // 8
    unsigned int m_CentralDirSize = 0;     // 12
    unsigned int m_CentralDirOffset = 0;   // 16
    unsigned short m_CommentLength = 0;    // 20
};

#endif
