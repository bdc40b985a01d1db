/*
 * Reads the end of central directory record from the last RECORD_SIZE bytes of the stream: first
 * the signature, then the disk numbers, entry counts, directory size and offset, and comment
 * length, in their on-disk order. Any seek, read or signature failure is reported and yields null.
 * The caller owns a returned record, and the stream is left wherever reading stopped.
 */
#include "CArcKitEndOfCentralDirectoryRecord.h"

#include "HmiAssert.h"
#include "HmiStreamIO.h"
#include "IHmiStream.h"

#include <memory>
#include <new>

CArcKitEndOfCentralDirectoryRecord* CArcKitEndOfCentralDirectoryRecord::createFromStream(IHmiStream* stream)
{
    if (stream == nullptr) {
        HMI_ASSERT("trying to create CArcKitEndOfCentralDirectoryRecord from nullptr stream" && false);
        return nullptr;
    }
    // The record is looked for only at its place without an archive comment.
    if (!stream->seek(-static_cast<long>(RECORD_SIZE), IHmiStream::eSeekEnd)) {
        HMI_ASSERT("could not seek stream" && false);
        return nullptr;
    }
    unsigned int signature = 0;
    if (!readUInt32LE(stream, signature)) {
        HMI_ASSERT("could not read end of central directory record signature" && false);
        return nullptr;
    }
    if (signature != SIGNATURE) {
        HMI_ASSERT("stream does not look like a end of central directory record (magic number doesn't match)" && false);
        return nullptr;
    }
    // Allocated only once the signature has matched; the unique_ptr frees it when a later field
    // read fails.
    std::unique_ptr<CArcKitEndOfCentralDirectoryRecord> record(new (std::nothrow) CArcKitEndOfCentralDirectoryRecord());
    if (!record) {
        return nullptr;
    }
    if (!readUInt16LE(stream, record->m_DiskNumber) || !readUInt16LE(stream, record->m_DiskOfCentralDir) ||
        !readUInt16LE(stream, record->m_EntriesOnDisk) || !readUInt16LE(stream, record->m_TotalEntries) ||
        !readUInt32LE(stream, record->m_CentralDirSize) || !readUInt32LE(stream, record->m_CentralDirOffset) ||
        !readUInt16LE(stream, record->m_CommentLength)) {
        HMI_ASSERT("could not read end of central directory record data from stream" && false);
        return nullptr;
    }
    return record.release();
}
