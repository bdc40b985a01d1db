#ifndef KVZ_FILE_H
#define KVZ_FILE_H
// File: a file of the file system behind a descriptor (-1 when none is open).
//
// Open modes (bits): of 16 (truncate an existing file), 8 (open, create when
// missing), 4 (open an existing file), 2 (create, truncating), 1 (create a new
// file, failing when it exists) only the first set, in that order, counts;
// access 32 read, 64 write, 128 read and write (read and write bits together
// also give read and write). Permissions: 1 owner read, 2 owner write.
// Not thread-safe: one thread at a time per object.
#include <cstdint>

namespace kvz {

class File {
public:
    enum EMode {
        eTruncateExisting = 16,
        eOpenAlways = 8,
        eOpenExisting = 4,
        eCreateAlways = 2,
        eCreateNew = 1,
        eRead = 32,
        eWrite = 64,
        eReadWrite = 128
    };
    enum EPermission { ePermRead = 1, ePermWrite = 2 };

    File() : m_nFd(-1) {}
    File(const char* path, uint32_t mode, uint32_t permissions = ePermRead | ePermWrite);
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    virtual ~File();

    // Refused when a file is open already; true when a descriptor was obtained.
    virtual bool open(const char* path, uint32_t mode, uint32_t permissions = ePermRead | ePermWrite);
    virtual void close();
    // One read/write call; the count moved goes to the out-parameter (0 on an
    // error); true only when exactly n bytes moved.
    bool read2(void* buffer, uint32_t n, uint32_t* read);
    bool write2(const void* buffer, uint32_t n, uint32_t* written);
    bool tell(uint32_t& position) const;
    // The size in bytes, 0 when it cannot be told.
    uint32_t getSize() const;
    bool isValid() const { return m_nFd >= 0; }

private:
    int m_nFd;
};

} // namespace kvz

#endif
