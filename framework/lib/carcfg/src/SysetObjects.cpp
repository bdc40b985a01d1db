// Who may use the settings page's shared-memory objects.
#include "SysetObjects.h"
#include "SysetPageLog.h"
#include "SysetPagePosix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Mode for an object made without a group: only the owner reads and writes.
const unsigned int kOwnerOnly = 0600;
// With a group, its members may also read; the owner stays the only writer.
const unsigned int kOwnerAndGroupReads = 0640;
// Group and others may not write.
const unsigned int kWriteByOthers = 0022;

} // namespace

// Only the permission bits are printed, and the 64-byte buffer holds any 32-bit uid with three
// octal digits.
std::string SysetObjects_describe(const SHmiObjectInfo& info)
{
    char text[64];
    snprintf(text, sizeof text, "owner uid %u, mode 0%03o", info.nOwner, info.nMode & 0777u);
    return text;
}

int SysetObjects_openForWriter(const char* what, const char* name, int group, bool bCreate, bool& bCreated,
                               std::string& error)
{
    bCreated = false;
    // Built before the name check so every later message names the object; a null name shows as
    // empty quotes.
    const std::string object = std::string(what) + " '" + (name != nullptr ? name : "") + "'";
    if (name == nullptr || *name == '\0') {
        error = "no name for the " + std::string(what);
        return -1;
    }
    // For example, group 5 gives 0640 and group -1 gives 0600.
    const unsigned int mode = group >= 0 ? kOwnerAndGroupReads : kOwnerOnly;
    // An exclusive create fails with EEXIST when the object exists, and that case falls through to
    // opening it. Without bCreate, fd starts at -1 and only the plain open is tried.
    int fd = bCreate ? hmi_shm_open(name, HMI_SHM_RDWR | HMI_SHM_CREATE | HMI_SHM_EXCL, mode) : -1;
    if (fd >= 0) {
        // The creation mask of the process must not widen or narrow the mode.
        if (hmi_fd_set_access(fd, group, mode) != 0) {
            // Saved first because close and unlink may overwrite errno.
            const int e = errno;
            hmi_fd_close(fd);
            // Unlinked as well as closed, so an object whose mode could not be set is not left for
            // a later open to take over.
            hmi_shm_unlink(name);
            error = "cannot give the " + object + " its group and mode: " + strerror(e);
            return -1;
        }
        bCreated = true;
        return fd;
    }
    // Any create failure other than "already exists" is final.
    if (bCreate && errno != EEXIST) {
        error = "cannot create the " + object + ": " + strerror(errno);
        return -1;
    }
    fd = hmi_shm_open(name, HMI_SHM_RDWR, 0);
    if (fd < 0) {
        error = "cannot open the " + object + ": " + strerror(errno);
        return -1;
    }
    SHmiObjectInfo info;
    if (hmi_fd_info(fd, &info) != 0) {
        error = "cannot examine the " + object + ": " + strerror(errno);
        hmi_fd_close(fd);
        return -1;
    }
    const unsigned int self = hmi_process_euid();
    // An existing object is taken over only if owned by this effective user or root, writable by
    // neither group nor others, and regular. For example, mode 0660 is refused for its 0020 bit.
    if ((info.nOwner != self && info.nOwner != 0) || (info.nMode & kWriteByOthers) != 0 || !info.bRegular) {
        error = "the " + object + " (" + SysetObjects_describe(info) + ") is not this user's (uid " +
                std::to_string(self) + ") or root's alone: refused";
        hmi_fd_close(fd);
        return -1;
    }
    return fd;
}

bool SysetObjects_readerMayUse(const char* what, const char* name, int fd)
{
    SHmiObjectInfo info;
    if (hmi_fd_info(fd, &info) != 0) {
        SysetPage_logCallFailed(__func__, "fstat", errno);
        return false;
    }
    // Unlike the writer, the reader does not check the owner.
    if (!info.bRegular || (info.nMode & kWriteByOthers) != 0) {
        SysetPage_log(SYSETPAGE_LOG_ERROR, __func__, "%s '%s' (%s) may be written by others: refused", what, name,
                      SysetObjects_describe(info).c_str());
        return false;
    }
    return true;
}

// A link count of 0 means the name was unlinked while fd stayed open. A negative fd or a failed
// fstat counts as not removed.
bool SysetObjects_isRemoved(int fd)
{
    SHmiObjectInfo info;
    return fd >= 0 && hmi_fd_info(fd, &info) == 0 && info.nLinks == 0;
}
