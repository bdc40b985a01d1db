#ifndef CHMI_CACHED_FILE_STREAM_H
#define CHMI_CACHED_FILE_STREAM_H
// CHmiCachedFileStream: a file as an IHmiStream, with a cache of nBlocks
// blocks of nBlockSize bytes each (e.g. (4, 1024) or (1, 512)).
//
// open() takes the COSFile mode flags (COSFile.h): COSFile::eReadOnly to
// read, COSFile::eCreateWrite to create or empty a file for writing, add
// COSFile::ePrivate to create new files with permissions 0600, eRead|eWrite
// to update in place. eAppend opens positioned at the end.
//
// Writes go into the cache and reach the file when a block is evicted, on
// flush() and on close() (the destructor closes). sync() also flushes and
// writes the file to the medium. A write after a seek past the end fills the
// gap with zeros; getSize() includes bytes still in the cache.
// read() on a stream without read access and write() on one without write
// access return -1; seeking past the end is allowed only with write access.
// An I/O error during a read returns the bytes done so far (or -1), during a
// write -1; flush() and close() report a failed write-back with false.
// Not thread-safe: one thread at a time per object.
#include "COSFile.h"
#include "IHmiStream.h"

#include <vector>

class CHmiCachedFileStream : public IHmiStream {
public:
    // Values below 1 are raised to 1 block of 512 bytes respectively.
    CHmiCachedFileStream(int nBlocks, unsigned int nBlockSize);
    ~CHmiCachedFileStream() override;
    CHmiCachedFileStream(const CHmiCachedFileStream&) = delete;
    CHmiCachedFileStream& operator=(const CHmiCachedFileStream&) = delete;

    // Opens the file (closing one that is open), positioned at 0.
    bool open(const char* path, unsigned int mode);
    bool isOpen() const { return m_file.isOpen(); }
    // Writes the cached changes to the file.
    bool flush();
    // flush() and fsync.
    bool sync();
    // Flushes and closes; false when not open or a write failed (the file is
    // closed anyway).
    bool close();

    int read(void* pBuffer, unsigned int nCount) override;
    int write(const void* pBuffer, unsigned int nCount) override;
    bool seek(long nOffset, ESeek eFrom) override;
    long tell() const override { return isOpen() ? m_nPos : -1; }
    long getSize() const override { return isOpen() ? m_nSize : -1; }

private:
    struct SBlock {
        long nOffset = -1; // file offset of the block, -1 when unused
        std::vector<unsigned char> data;
        bool bDirty = false;
        unsigned long nLastUse = 0;
    };

    SBlock* getBlock(long nOffset);
    bool writeBack(SBlock& block);
    void dropBlocks();

    COSFile m_file;
    std::vector<SBlock> m_blocks;
    unsigned int m_nBlockSize;
    long m_nPos = 0;
    long m_nSize = 0;
    unsigned long m_nTick = 0;
    bool m_bReadable = false;
    bool m_bWritable = false;
};

#endif
