/*
 * Puts a fixed set of equal-sized blocks between stream calls and a COSFile. Reads and writes copy
 * into cached blocks aligned to the block size. Changed blocks are written back when they are
 * evicted, on flush and sync, and on close. The stream tracks its own position and logical size,
 * which grows as writes pass the end. Eviction takes an unused block first, otherwise the least
 * recently used one.
 */
#include "CHmiCachedFileStream.h"

#include <climits>
#include <cstring>
#include <new>

CHmiCachedFileStream::CHmiCachedFileStream(int nBlocks, unsigned int nBlockSize)
    : m_blocks(static_cast<size_t>(nBlocks > 0 ? nBlocks : 1)), m_nBlockSize(nBlockSize > 0 ? nBlockSize : 512)
{
}

CHmiCachedFileStream::~CHmiCachedFileStream()
{
    close();
}

bool CHmiCachedFileStream::open(const char* path, unsigned int mode)
{
    close();
    bool bAppend = (mode & COSFile::eAppend) != 0;
    // Blocks are written back at their own offsets, so the file itself is
    // never opened in append mode; and a block is read before it is changed,
    // so writing needs read access to the file too.
    unsigned int fileMode = mode & ~static_cast<unsigned int>(COSFile::eAppend);
    if (fileMode & COSFile::eWrite) {
        fileMode |= COSFile::eRead;
    }
    if (!m_file.open(path, fileMode)) {
        return false;
    }
    // Append without write is refused only after the open, so the file is closed again before
    // returning.
    if (bAppend && (mode & COSFile::eWrite) == 0) {
        m_file.close();
        return false;
    }
    m_nSize = m_file.getSize();
    if (m_nSize < 0) {
        m_file.close();
        return false;
    }
    m_bReadable = (mode & COSFile::eRead) != 0;
    m_bWritable = (mode & COSFile::eWrite) != 0;
    m_nPos = bAppend ? m_nSize : 0;
    dropBlocks();
    return true;
}

void CHmiCachedFileStream::dropBlocks()
{
    for (SBlock& b : m_blocks) {
        b.nOffset = -1;
        b.bDirty = false;
        b.nLastUse = 0;
    }
}

bool CHmiCachedFileStream::writeBack(SBlock& block)
{
    if (!block.bDirty) {
        return true;
    }
    // Only the bytes up to the logical size are written. For example, with block size 512, offset
    // 1024 and size 1300, 276 bytes are written. The zero padding past the end never reaches the
    // file.
    long valid = m_nSize - block.nOffset;
    if (valid > static_cast<long>(m_nBlockSize)) {
        valid = static_cast<long>(m_nBlockSize);
    }
    if (valid > 0) {
        if (!m_file.seek(block.nOffset, COSFile::eSeekBegin) ||
            m_file.write(block.data.data(), static_cast<unsigned int>(valid)) != static_cast<int>(valid)) {
            return false;
        }
    }
    block.bDirty = false;
    return true;
}

CHmiCachedFileStream::SBlock* CHmiCachedFileStream::getBlock(long nOffset)
{
    // A cached block, else an unused one, else the least recently used.
    SBlock* victim = nullptr;
    for (SBlock& b : m_blocks) {
        if (b.nOffset == nOffset) {
            b.nLastUse = ++m_nTick;
            return &b;
        }
        // Once an unused block is chosen, no used block replaces it. For example, with blocks
        // {offset 0 used at tick 5, unused, offset 1024 used at tick 2}, the unused one is taken.
        if (victim == nullptr || (victim->nOffset >= 0 && (b.nOffset < 0 || b.nLastUse < victim->nLastUse))) {
            victim = &b;
        }
    }
    if (!writeBack(*victim)) {
        return nullptr;
    }
    // The block is marked empty before it is reloaded, so a failed read below never leaves stale
    // bytes under the new offset.
    victim->nOffset = -1;
    if (victim->data.size() != m_nBlockSize) {
        try {
            victim->data.assign(m_nBlockSize, 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    } else {
        std::memset(victim->data.data(), 0, m_nBlockSize);
    }
    // Bytes the file does not have yet stay zero.
    if (!m_file.seek(nOffset, COSFile::eSeekBegin) || m_file._read(victim->data.data(), m_nBlockSize) < 0) {
        return nullptr;
    }
    victim->nOffset = nOffset;
    victim->bDirty = false;
    victim->nLastUse = ++m_nTick;
    return victim;
}

int CHmiCachedFileStream::read(void* pBuffer, unsigned int nCount)
{
    if (!isOpen() || !m_bReadable || (pBuffer == nullptr && nCount > 0)) {
        return -1;
    }
    if (nCount > 0x7FFFFFFFu) {
        nCount = 0x7FFFFFFFu;
    }
    unsigned char* dst = static_cast<unsigned char*>(pBuffer);
    unsigned int done = 0;
    while (done < nCount && m_nPos < m_nSize) {
        long blockOffset = m_nPos - m_nPos % static_cast<long>(m_nBlockSize);
        SBlock* b = getBlock(blockOffset);
        if (b == nullptr) {
            // Returns the bytes already copied when a later block fails, and -1 only when nothing
            // was read.
            return done > 0 ? static_cast<int>(done) : -1;
        }
        long inBlock = m_nPos - blockOffset;
        long n = static_cast<long>(m_nBlockSize) - inBlock;
        // Bytes past the logical size are not returned, even though the block holds zeros there.
        if (n > m_nSize - m_nPos) {
            n = m_nSize - m_nPos;
        }
        if (n > static_cast<long>(nCount - done)) {
            n = static_cast<long>(nCount - done);
        }
        std::memcpy(dst + done, b->data.data() + inBlock, static_cast<size_t>(n));
        done += static_cast<unsigned int>(n);
        m_nPos += n;
    }
    return static_cast<int>(done);
}

int CHmiCachedFileStream::write(const void* pBuffer, unsigned int nCount)
{
    if (!isOpen() || !m_bWritable || (pBuffer == nullptr && nCount > 0) || nCount > 0x7FFFFFFFu) {
        return -1;
    }
    // A writable file may be positioned far past its end: no write carries
    // the position beyond what 'long' holds.
    if (static_cast<long>(nCount) > LONG_MAX - m_nPos) {
        return -1;
    }
    const unsigned char* src = static_cast<const unsigned char*>(pBuffer);
    unsigned int done = 0;
    while (done < nCount) {
        long blockOffset = m_nPos - m_nPos % static_cast<long>(m_nBlockSize);
        long inBlock = m_nPos - blockOffset;
        long n = static_cast<long>(m_nBlockSize) - inBlock;
        if (n > static_cast<long>(nCount - done)) {
            n = static_cast<long>(nCount - done);
        }
        // A block being written is first read from the file, so the bytes of a partial write
        // around it are kept.
        SBlock* b = getBlock(blockOffset);
        if (b == nullptr) {
            // Returns -1 even if earlier blocks already took bytes. The position and size then
            // already include those bytes.
            return -1;
        }
        std::memcpy(b->data.data() + inBlock, src + done, static_cast<size_t>(n));
        b->bDirty = true;
        done += static_cast<unsigned int>(n);
        m_nPos += n;
        if (m_nPos > m_nSize) {
            m_nSize = m_nPos;
        }
    }
    return static_cast<int>(done);
}

bool CHmiCachedFileStream::seek(long nOffset, ESeek eFrom)
{
    if (!isOpen()) {
        return false;
    }
    // A writable file may be positioned past its end (a later write fills the gap).
    return seekTarget(m_nPos, m_nSize, nOffset, eFrom, m_bWritable ? LONG_MAX : m_nSize, m_nPos);
}

bool CHmiCachedFileStream::flush()
{
    if (!isOpen()) {
        return false;
    }
    bool ok = true;
    for (SBlock& b : m_blocks) {
        // Keeps writing the other blocks after one fails, so one bad block does not hold back the
        // rest.
        if (b.nOffset >= 0 && !writeBack(b)) {
            ok = false;
        }
    }
    return ok;
}

bool CHmiCachedFileStream::sync()
{
    bool ok = flush();
    return m_file.sync() && ok;
}

bool CHmiCachedFileStream::close()
{
    if (!isOpen()) {
        return false;
    }
    // The file is closed even when flushing fails, and the blocks are dropped, so unwritten
    // changes are lost and the result is false.
    bool ok = flush();
    ok = m_file.close() && ok;
    dropBlocks();
    m_nPos = 0;
    m_nSize = 0;
    m_bReadable = false;
    m_bWritable = false;
    return ok;
}
