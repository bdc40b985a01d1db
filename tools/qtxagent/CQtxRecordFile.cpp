// The files of a recording folder.
#include "CQtxRecordFile.h"

#include <dlt/dlt_common.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kPrefix[] = "qtx-";
const char kSuffix[] = ".dlt";
const char kPart[] = ".part";
// Sizes of the DLT storage header that comes before each stored message and of the standard header
// after it.
const size_t kStorageHeader = sizeof(DltStorageHeader);
const size_t kStandardHeader = sizeof(DltStandardHeader);

// The sequence number of a recording file's name, or false.
bool sequenceOf(const std::string& name, unsigned long& rSequence)
{
    // qtx-YYYYMMDDTHHMMSSZ-NNNNNN.dlt
    const size_t nPrefix = sizeof kPrefix - 1;
    const size_t nSuffix = sizeof kSuffix - 1;
    // The shortest valid name is the prefix, 16 timestamp characters, a dash and one digit, and
    // the suffix: 26 characters in all.
    if (name.size() < nPrefix + 16 + 2 + nSuffix || name.compare(0, nPrefix, kPrefix) != 0 ||
        name.compare(name.size() - nSuffix, nSuffix, kSuffix) != 0) {
        return false;
    }
    const size_t dash = name.rfind('-');
    // The last dash must come after the timestamp and leave at least one character before ".dlt".
    if (dash == std::string::npos || dash < nPrefix + 16 || dash + 1 >= name.size() - nSuffix) {
        return false;
    }
    const std::string digits = name.substr(dash + 1, name.size() - nSuffix - dash - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // A name ending in "-000042.dlt" gives 42.
    rSequence = std::strtoul(digits.c_str(), nullptr, 10);
    return true;
}

} // namespace

CQtxRecordFile::~CQtxRecordFile()
{
    close();
}

bool CQtxRecordFile::create(const std::string& dir, unsigned long nSequence, std::time_t start,
                            const std::vector<unsigned char>& first)
{
    // Any file already open is closed first.
    close();
    std::tm tm{};
    // The time is in UTC, matching the trailing Z in the name.
    gmtime_r(&start, &tm);
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%02d%02dT%02d%02d%02dZ-%06lu%s", kPrefix, tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nSequence, kSuffix);
    m_path = dir + "/" + name;
    const std::string part = m_path + kPart;
    // The final name must be free as well: a rename would replace a file.
    if (access(m_path.c_str(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    // O_EXCL makes creation fail if a ".part" file of the same name exists. The file shows up
    // under its final name only after the first bytes are written and the rename succeeds.
    m_fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    m_nSize = 0;
    if (m_fd < 0) {
        return false;
    }
    if (!append(first.data(), first.size()) || rename(part.c_str(), m_path.c_str()) != 0) {
        // errno is saved across close and unlink, so the caller sees the cause of the failure.
        const int err = errno;
        close();
        unlink(part.c_str());
        errno = err;
        return false;
    }
    return true;
}

void CQtxRecordFile::removeUnfinished(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    // Names are gathered first and removed after closedir, so the folder is not changed while it
    // is being read.
    std::vector<std::string> parts;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        const size_t n = sizeof kPart - 1;
        if (name.compare(0, sizeof kPrefix - 1, kPrefix) == 0 && name.size() > n &&
            name.compare(name.size() - n, n, kPart) == 0) {
            parts.push_back(dir + "/" + name);
        }
    }
    closedir(d);
    for (const std::string& p : parts) {
        unlink(p.c_str());
    }
}

bool CQtxRecordFile::append(const unsigned char* pData, size_t nLength)
{
    size_t done = 0;
    while (done < nLength) {
        const ssize_t n = ::write(m_fd, pData + done, nLength - done);
        // Interrupted writes are retried, and a short write continues from where it stopped.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 is reported as ENOSPC.
            const int err = n == 0 ? ENOSPC : errno;
            // Whole messages of this write stay; a part of one goes.
            const size_t whole = wholeLength(pData, done);
            // Example: writing messages of 40 and 30 bytes fails after 55 bytes. whole is 40, so
            // the file is cut back to the old size plus 40 and m_nSize grows by 40. If truncation
            // fails, all 55 bytes are counted. pData must start on a message boundary.
            if (whole < done && ftruncate(m_fd, off_t(m_nSize + whole)) == 0) {
                done = whole;
            }
            m_nSize += done;
            errno = err;
            return false;
        }
        done += size_t(n);
    }
    m_nSize += done;
    return true;
}

void CQtxRecordFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // -1 marks that no file is open, so close() can be called repeatedly, including by the
        // destructor after an explicit call.
        m_fd = -1;
    }
}

std::vector<CQtxRecordFile::SEntry> CQtxRecordFile::list(const std::string& dir)
{
    std::vector<SEntry> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return files;
    }
    while (const dirent* e = readdir(d)) {
        SEntry entry;
        if (sequenceOf(e->d_name, entry.nSequence)) {
            entry.path = dir + "/" + e->d_name;
            files.push_back(entry);
        }
    }
    closedir(d);
    std::sort(files.begin(), files.end(), [](const SEntry& a, const SEntry& b) {
        // Files are sorted by sequence number, with ties broken by path, so equal numbers keep a
        // fixed order.
        return a.nSequence != b.nSequence ? a.nSequence < b.nSequence : a.path < b.path;
    });
    return files;
}

size_t CQtxRecordFile::wholeLength(const unsigned char* p, size_t n)
{
    size_t at = 0;
    // The walk stops at bytes that do not begin with the storage-header pattern or are too few for
    // both headers. It also stops at a length shorter than the standard header or at a message
    // that runs past n. The result is the end of the last complete message.
    while (n - at >= kStorageHeader + kStandardHeader && std::memcmp(p + at, "DLT\x01", 4) == 0) {
        const unsigned char* standard = p + at + kStorageHeader;
        // The standard header's 16-bit big-endian length counts the standard header and what
        // follows it, but not the storage header.
        const size_t len = (size_t(standard[2]) << 8) | standard[3];
        if (len < kStandardHeader || n - at - kStorageHeader < len) {
            break;
        }
        at += kStorageHeader + len;
    }
    return at;
}

bool CQtxRecordFile::cutTornEnd(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    // Message by message through the headers: the end of the last whole one.
    const uint64_t size = uint64_t(st.st_size);
    uint64_t at = 0;
    unsigned char head[kStorageHeader + kStandardHeader];
    // This is the same walk as wholeLength, reading only the headers from the file with pread.
    while (size - at >= sizeof head && pread(fd, head, sizeof head, off_t(at)) == ssize_t(sizeof head)) {
        const uint64_t len = (uint64_t(head[kStorageHeader + 2]) << 8) | head[kStorageHeader + 3];
        if (std::memcmp(head, "DLT\x01", 4) != 0 || len < kStandardHeader || size - at - kStorageHeader < len) {
            break;
        }
        at += kStorageHeader + len;
    }
    // A file that already ends on a message boundary is not truncated.
    const bool bOk = at == size || ftruncate(fd, off_t(at)) == 0;
    ::close(fd);
    return bOk;
}
