/*
 * Wraps one platform file descriptor, where m_nFd of -1 means closed. The File mode and permission
 * bits are turned into platform open flags and owner read/write bits before hmi_file_open. open
 * refuses while a file is open, and close resets the descriptor so the object can be reopened.
 * read2 and write2 succeed only on a full transfer, and sizes and positions are limited to 32-bit
 * values.
 */
#include "File.h"

#include "HmiPlatform.h"

namespace kvz {

namespace {

int toOpenFlags(uint32_t mode)
{
    int flags = 0;
    // Read-write comes from eReadWrite or from eRead together with eWrite; with no access bit at
    // all the file opens read-only.
    if ((mode & File::eReadWrite) != 0 || ((mode & File::eRead) != 0 && (mode & File::eWrite) != 0)) {
        flags = HMI_FILE_READ | HMI_FILE_WRITE;
    } else if ((mode & File::eWrite) != 0) {
        flags = HMI_FILE_WRITE;
    } else {
        flags = HMI_FILE_READ;
    }
    // Creation bits are tested in a fixed order and the first one set wins; e.g. eTruncateExisting
    // together with eCreateNew yields only TRUNC, with no CREATE or EXCL.
    if ((mode & File::eTruncateExisting) != 0) {
        flags |= HMI_FILE_TRUNC;
    } else if ((mode & File::eOpenAlways) != 0) {
        flags |= HMI_FILE_CREATE;
    } else if ((mode & File::eOpenExisting) != 0) {
        // no creation flag
    } else if ((mode & File::eCreateAlways) != 0) {
        flags |= HMI_FILE_CREATE | HMI_FILE_TRUNC;
    } else if ((mode & File::eCreateNew) != 0) {
        flags |= HMI_FILE_CREATE | HMI_FILE_EXCL;
    }
    return flags;
}

unsigned int toPermissions(uint32_t permissions)
{
    unsigned int perms = 0;
    if ((permissions & File::ePermRead) != 0) {
        // Only owner bits are produced; ePermRead and ePermWrite together give 0600.
        perms |= 0400U;
    }
    if ((permissions & File::ePermWrite) != 0) {
        perms |= 0200U;
    }
    return perms;
}

} // namespace

File::File(const char* path, uint32_t mode, uint32_t permissions) : m_nFd(-1)
{
    // The qualified call runs File's own open even if a subclass overrides it.
    File::open(path, mode, permissions);
}

File::~File()
{
    File::close();
}

bool File::open(const char* path, uint32_t mode, uint32_t permissions)
{
    if (m_nFd >= 0 || path == nullptr) {
        return false;
    }
    m_nFd = hmi_file_open(path, toOpenFlags(mode), toPermissions(permissions));
    return m_nFd >= 0;
}

void File::close()
{
    if (m_nFd >= 0) {
        hmi_fd_close(m_nFd);
        m_nFd = -1;
    }
}

bool File::read2(void* buffer, uint32_t n, uint32_t* read)
{
    // -1 stands in for a closed file or null buffer. The result is true only when exactly n bytes
    // came back; e.g. 100 bytes of a requested 2048 sets *read to 100 and returns false.
    long long got = m_nFd >= 0 && buffer != nullptr ? hmi_fd_read(m_nFd, buffer, n) : -1;
    if (read != nullptr) {
        *read = got > 0 ? static_cast<uint32_t>(got) : 0;
    }
    return got == static_cast<long long>(n);
}

bool File::write2(const void* buffer, uint32_t n, uint32_t* written)
{
    long long put = m_nFd >= 0 && buffer != nullptr ? hmi_fd_write(m_nFd, buffer, n) : -1;
    if (written != nullptr) {
        *written = put > 0 ? static_cast<uint32_t>(put) : 0;
    }
    return put == static_cast<long long>(n);
}

bool File::tell(uint32_t& position) const
{
    long long pos = m_nFd >= 0 ? hmi_fd_tell(m_nFd) : -1;
    // Positions past the 32-bit range are reported as a failure rather than truncated.
    if (pos < 0 || pos > static_cast<long long>(UINT32_MAX)) {
        return false;
    }
    position = static_cast<uint32_t>(pos);
    return true;
}

uint32_t File::getSize() const
{
    long long size = m_nFd >= 0 ? hmi_fd_size(m_nFd) : -1;
    // A closed file, an error and a size over 32 bits all return 0, the same value as an empty
    // file.
    return size < 0 || size > static_cast<long long>(UINT32_MAX) ? 0 : static_cast<uint32_t>(size);
}

} // namespace kvz
