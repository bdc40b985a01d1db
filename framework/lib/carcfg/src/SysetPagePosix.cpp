// Shared memory and named semaphores of the settings page: interrupt retry
// and logging around the platform layer's calls.
#include "SysetPagePosix.h"
#include "SysetPageLog.h"

#include "HmiPlatform.h"

#include <cerrno>
#include <cstring>

namespace {

// Objects of the page are readable and writable by their owner only. (Write-only
// modes keep even the owner from reading them back on Linux; world access would
// let any local user corrupt the lock.)
const unsigned int kOwnerOnly = 0600;

// Repeats 'call' while it fails with EINTR; logs 'warning' once before the
// second attempt.
template <typename F>
int retryOnEintr(const char* function, const char* warning, F call)
{
    bool bWarned = false;
    for (;;) {
        int rc = call();
        // Any result other than -1 is returned as it is, and so is a -1 whose errno is not EINTR;
        // callers read errno for the cause.
        if (rc != -1 || errno != EINTR) {
            return rc;
        }
        if (!bWarned) {
            SysetPage_log(SYSETPAGE_LOG_WARNING, function, "%s", warning);
            bWarned = true;
        }
    }
}

int openShm(const char* function, const char* name, int flags)
{
    // A null or empty name fails before the platform call, with -1 and errno EINVAL, so callers
    // see the same result as a failed open.
    if (name == nullptr || *name == '\0') {
        errno = EINVAL;
        return -1;
    }
    int fd = hmi_shm_open(name, flags, kOwnerOnly);
    if (fd < 0) {
        // errno is saved because logging may change it, and it is restored below so the caller
        // still sees the open's cause.
        int e = errno;
        // Opening read-write without create on a missing object is logged only as a warning whose
        // text says the object is to be created; read-only and creating opens log every failure as
        // an error.
        if (e == ENOENT && (flags & HMI_SHM_CREATE) == 0 && (flags & HMI_SHM_RDWR) != 0) {
            SysetPage_log(SYSETPAGE_LOG_WARNING, function,
                          "shm_open('%s'): failed as shared memory object does not exist, to be created", name);
        } else {
            SysetPage_log(SYSETPAGE_LOG_ERROR, function, "shm_open('%s'): failed with <%d|%s>", name, e, strerror(e));
        }
        errno = e;
    }
    return fd;
}

} // namespace

extern "C" {

int SYSETPAGE_OPEN_SHARED_MEMORY_RONLY(const char* name)
{
    return openShm(__func__, name, HMI_SHM_RDONLY);
}

int SYSETPAGE_OPEN_SHARED_MEMORY_RWRITE(const char* name)
{
    return openShm(__func__, name, HMI_SHM_RDWR);
}

int SYSETPAGE_CREATE_SHARED_MEMORY(const char* name)
{
    return openShm(__func__, name, HMI_SHM_RDWR | HMI_SHM_CREATE);
}

int SYSETPAGE_RESIZE_SHARED_MEMORY(int fd, unsigned int size)
{
    // The platform's 0/-1 result is turned into this file's convention of 1 for success and 0 for
    // failure.
    int rc = retryOnEintr(__func__, "SYSETPAGE_EINTR_COND", [&] { return hmi_fd_truncate(fd, size); });
    if (rc != 0) {
        SysetPage_logCallFailed(__func__, "ftruncate", errno);
        return 0;
    }
    return 1;
}

int SYSETPAGE_ERASE_SHARED_MEMORY(const char* name)
{
    // A null name is reported as EINVAL without calling the platform, and the log prints it as an
    // empty string.
    if (name == nullptr || hmi_shm_unlink(name) != 0) {
        int e = name == nullptr ? EINVAL : errno;
        SysetPage_log(SYSETPAGE_LOG_ERROR, __func__, "shm_unlink('%s'): failed with <%d|%s>",
                      name != nullptr ? name : "", e, strerror(e));
        return 0;
    }
    return 1;
}

int SYSETPAGE_CLOSE_SHARED_MEMORY(int fd)
{
    // Linux releases the descriptor even when close is interrupted: repeating
    // it could close a descriptor another thread has just been given.
    if (hmi_fd_close(fd) != 0) {
        // An interrupted close counts as success because the descriptor is already released.
        if (errno == EINTR) {
            SysetPage_log(SYSETPAGE_LOG_WARNING, __func__, "SYSETPAGE_COND_EINTR");
            return 1;
        }
        SysetPage_logCallFailed(__func__, "close", errno);
        return 0;
    }
    return 1;
}

int SYSETPAGE_UNMAP_SHARED_MEMORY(void* address, unsigned int size)
{
    // A null address fails as EINVAL without calling the platform.
    if (address == nullptr || hmi_shm_unmap(address, size) != 0) {
        SysetPage_logCallFailed(__func__, "munmap", address == nullptr ? EINVAL : errno);
        return 0;
    }
    return 1;
}

long long SYSETPAGE_SIZE_OF_SHARED_MEMORY(int fd)
{
    long long n = hmi_fd_size(fd);
    // A negative size is returned unchanged, so callers can tell a failure from an empty object of
    // size 0.
    if (n < 0) {
        SysetPage_logCallFailed(__func__, "fstat", errno);
    }
    return n;
}

void* SYSETPAGE_MAP_SHARED_MEMORY_RONLY(int fd, unsigned int size)
{
    void* p = hmi_shm_map(fd, size, false);
    if (p == nullptr) {
        SysetPage_logCallFailed(__func__, "mmap", errno);
    }
    return p;
}

void* SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(int fd, unsigned int size)
{
    void* p = hmi_shm_map(fd, size, true);
    if (p == nullptr) {
        SysetPage_logCallFailed(__func__, "mmap", errno);
    }
    return p;
}

void* SYSET_OPEN_SEMAPHORE(const char* name)
{
    // Unlike the shared-memory opens, a null or empty name returns nullptr without setting errno
    // or logging.
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    void* sem = nullptr;
    bool bWarned = false;
    for (;;) {
        sem = hmi_named_sem_open(name, true, kOwnerOnly, 1);
        // This is the same retry as retryOnEintr, but for a pointer result where nullptr marks
        // failure.
        if (sem != nullptr || errno != EINTR) {
            break;
        }
        if (!bWarned) {
            SYSETPAGE_WARNING("SYSETPAGE_COND_EINTR");
            bWarned = true;
        }
    }
    if (sem == nullptr) {
        // errno is kept across the log call so the caller still sees the open's cause.
        int e = errno;
        SYSETPAGE_ERROR("sem_open('%s'): failed with <%d|%s>", name, e, strerror(e));
        errno = e;
    }
    return sem;
}

int SYSET_WAIT_FOR_UNLOCK_SEMAPHORE(void* sem)
{
    // Interrupted waits are repeated with no bound. Any other failure returns 0.
    if (retryOnEintr(__func__, "SYSETPAGE_COND_EINTR", [&] { return hmi_named_sem_wait(sem); }) != 0) {
        SysetPage_logCallFailed(__func__, "sem_wait", errno);
        return 0;
    }
    return 1;
}

int SYSET_TIMED_WAIT_FOR_UNLOCK_SEMAPHORE(void* sem, unsigned int ms)
{
    // A forever bound goes to the untimed wait, which has no deadline to recompute.
    if (ms == HMI_WAIT_FOREVER) {
        return SYSET_WAIT_FOR_UNLOCK_SEMAPHORE(sem);
    }
    // Interrupted waits start over with what is left of the bound.
    unsigned long long until = hmi_monotonic_ms() + ms;
    bool bWarned = false;
    for (;;) {
        unsigned long long now = hmi_monotonic_ms();
        // With ms = 100 and an interrupt after 30 ms, the next wait gets 70 ms. Once the deadline
        // has passed, left is 0 instead of wrapping around.
        unsigned int left = now >= until ? 0u : static_cast<unsigned int>(until - now);
        if (hmi_named_sem_timedwait_ms(sem, left) == 0) {
            return 1;
        }
        // A timeout or any other failure leaves the loop, and errno from the wait is what gets
        // logged.
        if (errno != EINTR) {
            break;
        }
        if (!bWarned) {
            SYSETPAGE_WARNING("SYSETPAGE_COND_EINTR");
            bWarned = true;
        }
    }
    SysetPage_logCallFailed(__func__, "sem_wait", errno);
    return 0;
}

int SYSET_UNLOCK_SEMAPHORE(void* sem)
{
    // Posts are retried only while interrupted, and the result follows the 1/0 convention.
    if (retryOnEintr(__func__, "SYSETPAGE_COND_EINTR", [&] { return hmi_named_sem_post(sem); }) != 0) {
        SysetPage_logCallFailed(__func__, "sem_post", errno);
        return 0;
    }
    return 1;
}

int SYSET_CLOSE_SEMAPHORE(void* sem)
{
    if (retryOnEintr(__func__, "SYSETPAGE_COND_EINTR", [&] { return hmi_named_sem_close(sem); }) != 0) {
        SysetPage_logCallFailed(__func__, "sem_close", errno);
        return 0;
    }
    return 1;
}

int SYSET_GET_SEMAPHORE_VALUE(void* sem, int* value)
{
    if (hmi_named_sem_getvalue(sem, value) != 0) {
        SysetPage_logCallFailed(__func__, "sem_getvalue", errno);
        return 0;
    }
    return 1;
}

int SYSET_ERASE_SEMAPHORE(const char* name)
{
    // A null name is reported as EINVAL without a platform call, the same as for shared-memory
    // erase.
    if (name == nullptr || hmi_named_sem_unlink(name) != 0) {
        int e = name == nullptr ? EINVAL : errno;
        SYSETPAGE_ERROR("sem_unlink('%s'): failed with <%d|%s>", name != nullptr ? name : "", e, strerror(e));
        return 0;
    }
    return 1;
}

} // extern "C"
