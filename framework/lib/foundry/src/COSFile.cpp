/*
 * Wraps a POSIX file descriptor for opening regular files, reading, writing, seeking and syncing;
 * a descriptor of -1 means closed, and each call on an open file checks it first. open validates
 * the mode bits, maps them to open flags and refuses directories after opening. close runs before
 * each open and in the destructor. syncDirectoryOf, exist and the free deleteFile work on paths
 * rather than an open file.
 */
#include "COSFile.h"

#include <climits>

#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

COSFile::~COSFile()
{
    close();
}

bool COSFile::open(const char* path, unsigned int mode, int /*nShare*/)
{
    close();
    if (path == nullptr || *path == '\0') {
        return false;
    }
    bool bRead = (mode & eRead) != 0;
    bool bWrite = (mode & eWrite) != 0;
    if (!bRead && !bWrite) {
        return false;
    }
    // Truncating or appending needs write access; a read-only mode with either bit is refused
    // instead of being passed to open.
    if (!bWrite && (mode & (eTruncate | eAppend)) != 0) {
        return false;
    }
    int flags = O_CLOEXEC;
    flags |= bRead && bWrite ? O_RDWR : (bWrite ? O_WRONLY : O_RDONLY);
    if (mode & eCreate) {
        flags |= O_CREAT;
    }
    if (mode & eTruncate) {
        flags |= O_TRUNC;
    }
    if (mode & eAppend) {
        flags |= O_APPEND;
    }
    if (mode & eNoFollow) {
        flags |= O_NOFOLLOW;
    }
    // ePrivate makes a newly created file readable only by its owner; both permission values are
    // still reduced by the process umask.
    mode_t perm = (mode & ePrivate) ? 0600 : 0644;
    int fd;
    do {
        fd = ::open(path, flags, perm);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // Opening a directory read-only succeeds on POSIX, so the file type is checked here and a
    // directory is refused.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

int COSFile::_read(void* pBuffer, unsigned int nCount)
{
    if (m_fd < 0 || (pBuffer == nullptr && nCount > 0)) {
        return -1;
    }
    // Requests are capped so the byte count fits the int result; the loop returns a short count
    // only at end of file.
    if (nCount > 0x7FFFFFFFu) {
        nCount = 0x7FFFFFFFu;
    }
    unsigned char* p = static_cast<unsigned char*>(pBuffer);
    unsigned int done = 0;
    while (done < nCount) {
        ssize_t r = ::read(m_fd, p + done, nCount - done);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r == 0) {
            break;
        }
        done += static_cast<unsigned int>(r);
    }
    return static_cast<int>(done);
}

int COSFile::write(const void* pBuffer, unsigned int nCount)
{
    if (m_fd < 0 || (pBuffer == nullptr && nCount > 0) || nCount > 0x7FFFFFFFu) {
        return -1;
    }
    const unsigned char* p = static_cast<const unsigned char*>(pBuffer);
    unsigned int done = 0;
    while (done < nCount) {
        ssize_t w = ::write(m_fd, p + done, nCount - done);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        // A write of zero bytes is treated as an error so the loop cannot spin forever.
        if (w == 0) {
            return -1;
        }
        done += static_cast<unsigned int>(w);
    }
    return static_cast<int>(done);
}

long COSFile::getSize() const
{
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0) {
        return -1;
    }
    // Where long is 32 bits, a larger file is given as the largest long,
    // never cut to its low bits (a 4 GiB + 150 byte file is not 150 bytes).
    return st.st_size > static_cast<off_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(st.st_size);
}

bool COSFile::seek(long nOffset, ESeek eFrom)
{
    int whence = eFrom == eSeekCurrent ? SEEK_CUR : (eFrom == eSeekEnd ? SEEK_END : SEEK_SET);
    return m_fd >= 0 && lseek(m_fd, static_cast<off_t>(nOffset), whence) >= 0;
}

long COSFile::tell() const
{
    if (m_fd < 0) {
        return -1;
    }
    // lseek's -1 on failure passes through as the result.
    return static_cast<long>(lseek(m_fd, 0, SEEK_CUR));
}

bool COSFile::sync()
{
    return m_fd >= 0 && fsync(m_fd) == 0;
}

bool COSFile::close()
{
    if (m_fd < 0) {
        return false;
    }
    int fd = m_fd;
    m_fd = -1;
    // The descriptor is released even when close reports an error (EINTR included).
    return ::close(fd) == 0;
}

bool COSFile::exist(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool COSFile::syncDirectoryOf(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    // The parent directory comes from the last '/': "a/b/c.txt" syncs "a/b", "c.txt" syncs "." and
    // "/c.txt" syncs "/". Syncing the directory makes a newly created or renamed entry durable.
    std::string dir(path);
    std::string::size_type slash = dir.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
    } else if (slash == 0) {
        dir = "/";
    } else {
        dir.resize(slash);
    }
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool deleteFile(const char* path)
{
    return path != nullptr && unlink(path) == 0;
}
