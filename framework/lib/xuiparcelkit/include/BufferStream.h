#ifndef KVZ_BUFFER_STREAM_H
#define KVZ_BUFFER_STREAM_H
// BufferStream: a seekable stream in memory.
//
// The capacity grows in multiples of 128 bytes. Blocks of exactly 128 bytes
// come from a process-wide free list, filled 1024 blocks (128 KiB) at a time
// and kept for the life of the process (most messages are small); larger
// blocks come from the heap. Growth the heap refuses fails the operation and
// leaves the stream as it was. One object is used by one thread at a time;
// the block pool is thread-safe.
#include <cstdint>

namespace kvz {

class BufferStream {
public:
    enum ESeek { eSeekBegin = 0, eSeekCurrent = 1, eSeekEnd = 2 };
    static const uint32_t kBlockSize = 128;

    BufferStream();
    BufferStream(const void* bytes, uint32_t n);
    BufferStream(const BufferStream& other);
    BufferStream& operator=(const BufferStream& other);
    bool operator==(const BufferStream& other) const;

    virtual ~BufferStream();
    // The data, or null for an empty stream.
    virtual unsigned char* getBuffer();
    // Position 0, size n; the data (null for n = 0 or when the heap refuses).
    virtual unsigned char* getBufferSetSize(uint32_t n);
    // Copies at most the bytes between position and size; true only if all
    // 'count' were read. 'read' (may be null) receives the bytes copied.
    virtual bool read2(void* buffer, uint32_t count, uint32_t* read);
    // Grows the stream as needed, copies at the position and advances it.
    virtual bool write2(const void* buffer, uint32_t count, uint32_t* written);
    // A negative result or another mode fails; the position may pass the size.
    virtual bool seek2(int64_t offset, int mode);
    virtual bool tell(uint32_t& position) const;
    // Frees the block; position, size and capacity 0.
    virtual void reset();

    // Replaces the contents with n bytes (position 0).
    bool copyFromBuffer(const void* bytes, uint32_t n);
    // n = 0 resets; else grows (capacity a multiple of 128) and sets the size.
    bool resize(uint32_t n);
    uint32_t size() const { return m_nSize; }
    uint32_t capacity() const { return m_nCapacity; }
    uint32_t position() const { return m_nPosition; }

    // Blocks the pool holds (in use or free); for diagnostics and tests.
    static uint32_t pooledBlockCount();

private:
    unsigned char* m_pData;
    uint32_t m_nPosition;
    uint32_t m_nSize;
    uint32_t m_nCapacity;
};

} // namespace kvz

#endif
