/*
 * Maps a whole regular file read-only into memory; load unmaps any previous file first, and unmap,
 * also run by the destructor, resets data, size and the initialized flag together.
 */
#include "COSMemoryMappedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

COSMemoryMappedFile::~COSMemoryMappedFile()
{
    unmap();
}

bool COSMemoryMappedFile::load(const char* path)
{
    unmap();
    if (path == nullptr || *path == '\0') {
        return false;
    }
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // Only regular files up to 0xFFFFFFFF bytes are accepted, so the size fits the unsigned size
    // field.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<unsigned long long>(st.st_size) <= 0xFFFFFFFFull;
    // An empty file loads successfully with no mapping and size 0, because a zero-length mmap is
    // not allowed.
    if (ok && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            ok = false;
        } else {
            m_pData = p;
            m_nSize = static_cast<unsigned int>(st.st_size);
        }
    }
    ::close(fd); // the mapping stays valid without the descriptor
    m_bInitialized = ok;
    return ok;
}

void COSMemoryMappedFile::unmap()
{
    if (m_pData != nullptr) {
        munmap(m_pData, m_nSize);
    }
    m_pData = nullptr;
    m_nSize = 0;
    m_bInitialized = false;
}
