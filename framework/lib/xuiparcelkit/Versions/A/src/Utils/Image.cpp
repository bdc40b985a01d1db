#include "Image.h"

#include "File.h"

namespace kvz {

void Image::setImage(const char* path)
{
    m_path = path;
    m_stream.reset();
    m_bLoaded = false;
}

bool Image::load()
{
    if (m_bLoaded) {
        return true;
    }
    File file;
    if (m_path.isEmpty() || !file.open(m_path.c_str(), File::eRead | File::eOpenExisting)) {
        return false;
    }
    BufferStream stream;
    unsigned char chunk[2048];
    for (;;) {
        uint32_t got = 0;
        bool full = file.read2(chunk, sizeof(chunk), &got);
        if (got == 0) {
            break;
        }
        (void)full;
        uint32_t written = 0;
        if (!stream.write2(chunk, got, &written)) {
            return false;
        }
    }
    // A read error looks like the end of the file: what was read must be the whole file
    // (a folder, for one, opens but reads nothing).
    if (stream.size() != file.getSize()) {
        return false;
    }
    file.close();
    m_stream = stream;
    m_bLoaded = true;
    return true;
}

} // namespace kvz
