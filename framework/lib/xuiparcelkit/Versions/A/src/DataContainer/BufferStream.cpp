/*
 * Holds a growable byte buffer with a read/write position, for building and parsing data in
 * memory. Storage is always a whole number of kBlockSize blocks. A buffer of exactly one block
 * comes from a process-wide pool of recycled blocks, and a larger one comes from the heap.
 * m_nCapacity records which source a buffer came from, so allocBlock and freeBlock must always be
 * called with the same capacity. Reads and writes move m_nPosition, seek2 can place it past the
 * end, and a write there zero-fills the gap.
 */
#include "BufferStream.h"

#include "CHmiSingleLock.h"
#include "COSMutex.h"
#include "KvzMemory.h"

#include <cstddef>
#include <cstring>

namespace kvz {

namespace {

// Number of kBlockSize blocks carved from each chunk that refill allocates.
const uint32_t kPoolChunkBlocks = 1024;

// The process-wide pool of 128-byte blocks. Chunks are never returned to the
// system; freed blocks go back on the free list.
class CBlockPool {
public:
    // Pops the head of the free list and carves a new chunk when the list is empty. It gives
    // nullptr only when the heap refuses that chunk.
    unsigned char* take()
    {
        CHmiSingleLock lock(&m_mutex);
        if (m_pFree == nullptr && !refill()) {
            return nullptr;
        }
        SFreeBlock* block = m_pFree;
        m_pFree = block->pNext;
        return reinterpret_cast<unsigned char*>(block);
    }
    // Pushes the block back on the free list. p must be a block that take handed out.
    void give(unsigned char* p)
    {
        CHmiSingleLock lock(&m_mutex);
        SFreeBlock* block = reinterpret_cast<SFreeBlock*>(p);
        block->pNext = m_pFree;
        m_pFree = block;
    }
    // Counts every block carved so far, including blocks in use, not only the free ones.
    uint32_t blocks()
    {
        CHmiSingleLock lock(&m_mutex);
        return m_nBlocks;
    }

private:
    struct SFreeBlock {
        SFreeBlock* pNext;
    };
    struct SChunk {
        SChunk* pNext;
    };
    // The first sizeof(std::max_align_t) bytes of a chunk hold its SChunk link, and the blocks
    // start right after them.
    bool refill()
    {
        // The chunk list keeps every chunk reachable for the life of the process.
        unsigned char* raw = static_cast<unsigned char*>(
            kvz_malloc(sizeof(std::max_align_t) + static_cast<size_t>(kPoolChunkBlocks) * BufferStream::kBlockSize));
        if (raw == nullptr) {
            return false;
        }
        SChunk* chunk = reinterpret_cast<SChunk*>(raw);
        chunk->pNext = m_pChunks;
        m_pChunks = chunk;
        unsigned char* first = raw + sizeof(std::max_align_t);
        // Pushing from the last block down leaves the first block at the head, so take hands out a
        // fresh chunk in address order.
        for (uint32_t i = kPoolChunkBlocks; i > 0; --i) {
            SFreeBlock* block = reinterpret_cast<SFreeBlock*>(first + static_cast<size_t>(i - 1U) * BufferStream::kBlockSize);
            block->pNext = m_pFree;
            m_pFree = block;
        }
        m_nBlocks += kPoolChunkBlocks;
        return true;
    }

    COSMutex m_mutex;
    SFreeBlock* m_pFree = nullptr;
    SChunk* m_pChunks = nullptr;
    uint32_t m_nBlocks = 0;
};

CBlockPool& pool()
{
    // Never destroyed: streams in static objects may be released after exit starts.
    static CBlockPool* s_pool = new CBlockPool();
    return *s_pool;
}

unsigned char* allocBlock(uint32_t capacity)
{
    // Only a capacity of exactly kBlockSize uses the pool. For example, 2 * kBlockSize goes to
    // kvz_malloc.
    return capacity == BufferStream::kBlockSize ? pool().take() : static_cast<unsigned char*>(kvz_malloc(capacity));
}

void freeBlock(unsigned char* p, uint32_t capacity)
{
    if (p == nullptr) {
        return;
    }
    if (capacity == BufferStream::kBlockSize) {
        pool().give(p);
    } else {
        kvz_free(p);
    }
}

} // namespace

BufferStream::BufferStream() : m_pData(nullptr), m_nPosition(0), m_nSize(0), m_nCapacity(0) {}

BufferStream::BufferStream(const void* bytes, uint32_t n) : BufferStream()
{
    copyFromBuffer(bytes, n);
}

BufferStream::BufferStream(const BufferStream& other) : BufferStream()
{
    copyFromBuffer(other.m_pData, other.m_nSize);
}

BufferStream& BufferStream::operator=(const BufferStream& other)
{
    if (this != &other) {
        copyFromBuffer(other.m_pData, other.m_nSize);
    }
    return *this;
}

bool BufferStream::operator==(const BufferStream& other) const
{
    // Compares only size and bytes. Positions are ignored, and two empty streams are equal.
    return m_nSize == other.m_nSize && (m_nSize == 0 || std::memcmp(m_pData, other.m_pData, m_nSize) == 0);
}

BufferStream::~BufferStream()
{
    // The capacity decides whether the block goes back to the pool or to kvz_free.
    freeBlock(m_pData, m_nCapacity);
}

unsigned char* BufferStream::getBuffer()
{
    // An empty stream yields nullptr even if storage exists.
    return m_nSize != 0 ? m_pData : nullptr;
}

unsigned char* BufferStream::getBufferSetSize(uint32_t n)
{
    // Rewinds first, so after a failed resize the position is 0 and the old data stays.
    m_nPosition = 0;
    if (!resize(n)) {
        return nullptr;
    }
    return getBuffer();
}

bool BufferStream::read2(void* buffer, uint32_t count, uint32_t* read)
{
    // The position may lie past the size after seek2, so nothing is available there.
    uint32_t avail = m_nPosition < m_nSize ? m_nSize - m_nPosition : 0;
    uint32_t n = count < avail ? count : avail;
    if (buffer == nullptr) {
        n = 0;
    }
    if (n != 0) {
        std::memcpy(buffer, m_pData + m_nPosition, n);
        m_nPosition += n;
    }
    if (read != nullptr) {
        *read = n;
    }
    // True only when all count bytes were copied. A null buffer with count > 0 copies nothing,
    // sets *read to 0 and gives false.
    return n == count;
}

bool BufferStream::write2(const void* buffer, uint32_t count, uint32_t* written)
{
    if (written != nullptr) {
        *written = 0;
    }
    if (buffer == nullptr || count == 0) {
        return count == 0;
    }
    // Rejects a write whose end would wrap past UINT32_MAX.
    if (count > UINT32_MAX - m_nPosition) {
        return false;
    }
    uint32_t end = m_nPosition + count;
    // Growing zero-fills the gap. Example: size 10, position 20, write 4 bytes: resize(24) zeroes
    // bytes 10..23, then 20..23 are overwritten.
    if (end > m_nSize && !resize(end)) {
        return false;
    }
    std::memmove(m_pData + m_nPosition, buffer, count);
    m_nPosition = end;
    if (written != nullptr) {
        *written = count;
    }
    return true;
}

bool BufferStream::seek2(int64_t offset, int mode)
{
    int64_t base;
    switch (mode) {
    case eSeekBegin:
        base = 0;
        break;
    case eSeekCurrent:
        base = m_nPosition;
        break;
    case eSeekEnd:
        base = m_nSize;
        break;
    default:
        return false;
    }
    // A negative offset cannot overflow, because base is never negative.
    if ((offset > 0 && offset > INT64_MAX - base)) {
        return false;
    }
    int64_t target = base + offset;
    // Any target in 0..UINT32_MAX is accepted, even past the size.
    if (target < 0 || target > static_cast<int64_t>(UINT32_MAX)) {
        return false;
    }
    m_nPosition = static_cast<uint32_t>(target);
    return true;
}

bool BufferStream::tell(uint32_t& position) const
{
    position = m_nPosition;
    return true;
}

void BufferStream::reset()
{
    freeBlock(m_pData, m_nCapacity);
    m_pData = nullptr;
    m_nPosition = 0;
    m_nSize = 0;
    m_nCapacity = 0;
}

bool BufferStream::copyFromBuffer(const void* bytes, uint32_t n)
{
    if (bytes == nullptr || n == 0) {
        reset();
        // A null source with n > 0 still empties the stream and then gives false.
        return bytes != nullptr || n == 0;
    }
    // A source inside this stream's own block is copied aside first, because resize may free that
    // block before memcpy reads it.
    if (bytes >= m_pData && static_cast<const unsigned char*>(bytes) < m_pData + m_nCapacity) {
        BufferStream copy(bytes, n);
        return copyFromBuffer(copy.m_pData, copy.m_nSize);
    }
    m_nPosition = 0;
    if (!resize(n)) {
        return false;
    }
    std::memcpy(m_pData, bytes, n);
    return true;
}

bool BufferStream::resize(uint32_t n)
{
    if (n == 0) {
        reset();
        return true;
    }
    if (n > m_nCapacity) {
        // Rounding n up would wrap past UINT32_MAX.
        if (n > UINT32_MAX - (kBlockSize - 1U)) {
            return false;
        }
        // Rounds up to whole blocks. For example, n = kBlockSize + 1 gives 2 * kBlockSize.
        uint32_t capacity = (n + kBlockSize - 1U) / kBlockSize * kBlockSize;
        unsigned char* block = allocBlock(capacity);
        if (block == nullptr) {
            return false;
        }
        // Old bytes are copied before the old block is freed. Capacity never shrinks here; only n
        // == 0 releases storage.
        if (m_nSize != 0) {
            std::memcpy(block, m_pData, m_nSize);
        }
        freeBlock(m_pData, m_nCapacity);
        m_pData = block;
        m_nCapacity = capacity;
    }
    if (n > m_nSize) {
        // Bytes between the old and the new size read as zeros.
        std::memset(m_pData + m_nSize, 0, n - m_nSize);
    }
    m_nSize = n;
    return true;
}

uint32_t BufferStream::pooledBlockCount()
{
    // Reports the shared pool's total carved blocks, across all streams.
    return pool().blocks();
}

} // namespace kvz
