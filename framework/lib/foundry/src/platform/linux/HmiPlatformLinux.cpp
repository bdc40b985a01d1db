// Platform layer, the Linux part (see HmiPlatform.h): what Linux and glibc do
// their own way: the calling thread's stack bounds, thread names and ids,
// accept with close-on-exec in one call, back traces, and waits for mutexes,
// named semaphores and read-write locks on the monotonic clock, and locks that
// belong to an open file description.
#include "HmiPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <semaphore.h>
#include <time.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

// ---------------------------------------------------------------- stacks
size_t hmi_stackavail()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return 0;
    }
    void* base = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || base == nullptr) {
        return 0;
    }
    // Stacks grow downwards: the room left is from the lowest address to here.
    char here = 0;
    const char* sp = &here;
    const char* low = static_cast<const char*>(base);
    if (sp < low || sp > low + size) {
        return 0;
    }
    return static_cast<size_t>(sp - low);
}

// ---------------------------------------------------------------- threads
void hmi_thread_set_name(const char* name)
{
    if (name == nullptr) {
        return;
    }
    char shortName[16];
    strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

void hmi_thread_get_name(char* buf, size_t size)
{
    if (buf == nullptr || size == 0) {
        return;
    }
    char name[16] = {0};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) {
        name[0] = '\0';
    }
    snprintf(buf, size, "%s", name);
}

unsigned int hmi_thread_id()
{
    return static_cast<unsigned int>(syscall(SYS_gettid));
}

// ---------------------------------------------------------------- sockets
int hmi_socket_accept(int fd)
{
    int client;
    do {
        client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    return client;
}

// ---------------------------------------------------------------- back traces
std::vector<std::string> hmi_backtrace(unsigned int skip)
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    std::vector<std::string> lines;
    // Frame 0 is this function.
    for (int i = 1 + static_cast<int>(skip); i < n; ++i) {
        const char* sym = symbols != nullptr ? symbols[i] : nullptr;
        if (sym == nullptr) {
            char addr[32];
            snprintf(addr, sizeof addr, "%p", frames[i]);
            lines.emplace_back(addr);
            continue;
        }
        // "module(mangled+0x1f) [0x...]": demangle the part in parentheses.
        const char* open = strchr(sym, '(');
        const char* plus = open != nullptr ? strchr(open, '+') : nullptr;
        if (open != nullptr && plus != nullptr && plus > open + 1) {
            std::string mangled(open + 1, static_cast<size_t>(plus - open - 1));
            lines.push_back(std::string(sym, static_cast<size_t>(open - sym + 1)) + hmi_demangle(mangled.c_str()) + plus);
        } else {
            lines.emplace_back(sym);
        }
    }
    free(symbols);
    return lines;
}

// ---------------------------------------------------------------- monotonic lock waits
int hmi_named_sem_timedwait_ms(void* sem, unsigned int ms)
{
    struct timespec deadline;
    hmi_deadline_after_ms(&deadline, ms);
    return sem_clockwait(static_cast<sem_t*>(sem), CLOCK_MONOTONIC, &deadline);
}

#if defined(__SANITIZE_THREAD__)
#define HMI_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HMI_THREAD_SANITIZER 1
#endif
#endif

int hmi_mutex_init_short(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0) {
        return rc;
    }
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    if (rc == 0) {
        rc = pthread_mutex_init(mutex, &attr);
    }
    pthread_mutexattr_destroy(&attr);
    return rc;
}

int hmi_mutex_timedlock_ms(pthread_mutex_t* mutex, unsigned int ms)
{
#if defined(HMI_THREAD_SANITIZER)
    // The thread sanitizer does not know pthread_mutex_clocklock and would lose
    // track of the lock; its builds wait on the wall clock instead.
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    hmi_timespec_add_ms(&deadline, ms);
    return pthread_mutex_timedlock(mutex, &deadline);
#else
    struct timespec deadline;
    hmi_deadline_after_ms(&deadline, ms);
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

int hmi_rwlock_rdlock_ms(pthread_rwlock_t* lock, unsigned int ms)
{
    if (ms == HMI_WAIT_FOREVER) {
        return pthread_rwlock_rdlock(lock);
    }
    struct timespec deadline;
    hmi_deadline_after_ms(&deadline, ms);
    return pthread_rwlock_clockrdlock(lock, CLOCK_MONOTONIC, &deadline);
}

int hmi_rwlock_wrlock_ms(pthread_rwlock_t* lock, unsigned int ms)
{
    if (ms == HMI_WAIT_FOREVER) {
        return pthread_rwlock_wrlock(lock);
    }
    struct timespec deadline;
    hmi_deadline_after_ms(&deadline, ms);
    return pthread_rwlock_clockwrlock(lock, CLOCK_MONOTONIC, &deadline);
}

// ---------------------------------------------------------------- object locks
namespace {

int ofdLock(int fd, short type, bool bWait)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole object, however large it grows
    return fcntl(fd, bWait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

} // namespace

int hmi_fd_lock_ms(int fd, bool bWrite, unsigned int ms)
{
    const short type = bWrite ? F_WRLCK : F_RDLCK;
    if (ms == HMI_WAIT_FOREVER) {
        int rc;
        do {
            rc = ofdLock(fd, type, true);
        } while (rc == EINTR);
        return rc;
    }
    // The system has no timed form of this lock: try, and pause between tries
    // (from 20 us, doubling up to 250 us: short, so that a writer finds the
    // gaps between readers that come one after another), until the bound.
    const unsigned long long until = hmi_monotonic_us() + static_cast<unsigned long long>(ms) * 1000ULL;
    unsigned long long pauseUs = 20;
    for (;;) {
        const int rc = ofdLock(fd, type, false);
        if (rc != EAGAIN && rc != EACCES && rc != EINTR) {
            return rc;
        }
        const unsigned long long now = hmi_monotonic_us();
        if (now >= until) {
            return ETIMEDOUT;
        }
        const unsigned long long left = until - now;
        const unsigned long long us = pauseUs < left ? pauseUs : left;
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(us / 1000000ULL);
        ts.tv_nsec = static_cast<long>(us % 1000000ULL) * 1000L;
        nanosleep(&ts, nullptr);
        pauseUs = pauseUs * 2 > 250 ? 250 : pauseUs * 2;
    }
}

int hmi_fd_unlock(int fd)
{
    return ofdLock(fd, F_UNLCK, false);
}
