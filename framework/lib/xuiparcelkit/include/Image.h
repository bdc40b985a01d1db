#ifndef KVZ_IMAGE_H
#define KVZ_IMAGE_H
// Image: an image file's path and its bytes in a BufferStream. Image(path)
// loads at once; Image(bytes, n) holds the bytes and is not loaded;
// Image(BufferStream&) copies the stream and counts as loaded. Two images
// are equal when their paths are.
#include "BasicString.h"
#include "BufferStream.h"

namespace kvz {

class Image {
public:
    Image() : m_bLoaded(false) {}
    Image(const void* bytes, uint32_t n) : m_stream(bytes, n), m_bLoaded(false) {}
    explicit Image(const BufferStream& stream) : m_stream(stream), m_bLoaded(true) {}
    explicit Image(const char* path) : m_path(path), m_bLoaded(false) { load(); }
    Image(const Image& other) = default;
    Image& operator=(const Image& other) = default;
    bool operator==(const Image& other) const { return m_path == other.m_path; }

    // A new path: the image is not loaded and its bytes are dropped.
    void setImage(const char* path);
    // Reads the file at the path (read-only) in chunks of 2048 bytes. Nothing
    // when already loaded; a file that cannot be opened or read leaves the
    // image not loaded with an empty stream.
    bool load();
    BufferStream& getImageStream() { return m_stream; }
    const BasicString<char>& getPath() const { return m_path; }
    bool isLoaded() const { return m_bLoaded; }

private:
    BasicString<char> m_path;
    BufferStream m_stream;
    bool m_bLoaded;
};

} // namespace kvz

#endif
