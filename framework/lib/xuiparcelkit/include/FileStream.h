#ifndef KVZ_FILE_STREAM_H
#define KVZ_FILE_STREAM_H
// FileStream: a File in stream form (open, close, read2, write2, tell).
#include "File.h"

namespace kvz {

class FileStream : public File {
public:
    FileStream() {}
    FileStream(const char* path, uint32_t mode, uint32_t permissions = ePermRead | ePermWrite)
    {
        File::open(path, mode, permissions);
    }
    bool open(const char* path, uint32_t mode, uint32_t permissions = ePermRead | ePermWrite) override
    {
        return File::open(path, mode, permissions);
    }
    void close() override { File::close(); }
};

} // namespace kvz

#endif
