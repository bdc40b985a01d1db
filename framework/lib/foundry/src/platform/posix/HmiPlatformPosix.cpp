// Platform layer, the part every POSIX system shares (see HmiPlatform.h):
// clocks and timed waits on the monotonic clock, atomics, the system log,
// real-time priorities, yielding, dynamic libraries, the demangler, shared
// memory, named semaphores, process-shared read-write locks and IPv4 TCP
// sockets. What
// differs between systems is in linux/ (and would be in qnx/).
#include "HmiPlatform.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <sched.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <semaphore.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

// Derived from the microsecond clock so the two agree; the fraction of a millisecond is dropped.
unsigned long long hmi_monotonic_ms()
{
    return hmi_monotonic_us() / 1000ULL;
}

unsigned long long hmi_monotonic_us()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are scaled before nanoseconds are added. The clock counts from an unspecified start
    // and does not jump when the wall clock is set.
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000ULL +
           static_cast<unsigned long long>(ts.tv_nsec) / 1000ULL;
}

unsigned long long hmi_monotonic_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ULL +
           static_cast<unsigned long long>(ts.tv_nsec);
}

// Condition variables made here time their waits on CLOCK_MONOTONIC, which is what the deadlines
// in hmi_cond_timedwait_ms and hmi_cond_wait_until are measured against. With default attributes
// those deadlines would be read as wall-clock times.
int hmi_cond_init_monotonic(pthread_cond_t* cond)
{
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0) {
        return rc;
    }
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) {
        rc = pthread_cond_init(cond, &attr);
    }
    pthread_condattr_destroy(&attr);
    return rc;
}

// Expects tv_nsec to start below one second; adding less than a second of nanoseconds then needs
// at most one carry. For example, 0.9 s plus 250 ms gives 1.15e9 ns, which becomes one more second
// and 0.15e9 ns.
void hmi_timespec_add_ms(struct timespec* ts, unsigned long long ms)
{
    ts->tv_sec += static_cast<time_t>(ms / 1000ULL);
    ts->tv_nsec += static_cast<long>(ms % 1000ULL) * 1000000L;
    if (ts->tv_nsec >= 1000000000L) {
        ts->tv_sec += 1;
        ts->tv_nsec -= 1000000000L;
    }
}

// An absolute deadline on the monotonic clock, suited to the clock-aware lock waits and to
// condition variables made by hmi_cond_init_monotonic.
void hmi_deadline_after_ms(struct timespec* ts, unsigned int ms)
{
    clock_gettime(CLOCK_MONOTONIC, ts);
    hmi_timespec_add_ms(ts, ms);
}

// deadline is absolute and must be on the clock the condition variable was initialised with; the
// pthread result, such as ETIMEDOUT, is passed back as is.
int hmi_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline)
{
    return pthread_cond_timedwait(cond, mutex, deadline);
}

int hmi_cond_timedwait_ms(pthread_cond_t* cond, pthread_mutex_t* mutex, unsigned int ms)
{
    struct timespec ts;
    hmi_deadline_after_ms(&ts, ms);
    return pthread_cond_timedwait(cond, mutex, &ts);
}

// Returns the value from before the change, with sequentially consistent ordering; the subtraction
// below works the same way.
unsigned int hmi_atomic_add_value(volatile unsigned int* p, unsigned int v)
{
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}

unsigned int hmi_atomic_sub_value(volatile unsigned int* p, unsigned int v)
{
    return __atomic_fetch_sub(p, v, __ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------- slogf
namespace {
// Guards the hook, its context and the output choice, and serialises slogf output so that lines
// from different threads do not interleave.
std::mutex g_slogMutex;
HmiSlogHook g_slogHook = nullptr;
void* g_slogHookCtx = nullptr;
int g_slogSyslog = -1; // -1: not decided yet (look at HMI_SLOG)
}

// An explicit choice wins over HMI_SLOG, because slogf reads the environment only while the
// setting is still -1.
void hmi_slog_use_syslog(bool bSyslog)
{
    std::lock_guard<std::mutex> lock(g_slogMutex);
    g_slogSyslog = bSyslog ? 1 : 0;
}

// While a hook is set it replaces both syslog and stderr; ctx is handed back to it unchanged. The
// hook runs with g_slogMutex held, and that mutex is not recursive, so the hook must not call
// slogf or these setters.
void hmi_slog_set_hook(HmiSlogHook hook, void* ctx)
{
    std::lock_guard<std::mutex> lock(g_slogMutex);
    g_slogHook = hook;
    g_slogHookCtx = ctx;
}

int slogf(int code, int severity, const char* fmt, ...)
{
    if (fmt == nullptr) {
        return -1;
    }
    // Text beyond 1023 characters is cut off, but the return value is the full length vsnprintf
    // reports, so it can exceed what was delivered.
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_slogMutex);
    if (g_slogHook != nullptr) {
        g_slogHook(code, severity, text, g_slogHookCtx);
        return n;
    }
    // HMI_SLOG is read once, at the first message that finds no hook, and only if
    // hmi_slog_use_syslog has not already decided; only the exact value "syslog" selects syslog.
    if (g_slogSyslog < 0) {
        const char* env = getenv("HMI_SLOG");
        g_slogSyslog = (env != nullptr && strcmp(env, "syslog") == 0) ? 1 : 0;
    }
    if (g_slogSyslog == 1) {
        // Severities 0 to 7 are used directly as syslog priorities; negative ones become LOG_ERR
        // and larger ones LOG_DEBUG.
        int prio = severity < 0 ? LOG_ERR : (severity > 7 ? LOG_DEBUG : severity);
        syslog(prio, "[%08x] %s", static_cast<unsigned>(code), text);
    } else {
        fprintf(stderr, "slog[%08x/%d]: %s\n", static_cast<unsigned>(code), severity, text);
    }
    return n;
}

// ---------------------------------------------------------------- threads
bool hmi_thread_rr_enabled()
{
    // Round-robin is on unless HMI_SCHED_RR is exactly "0"; an unset variable or any other value
    // leaves it on.
    const char* env = getenv("HMI_SCHED_RR");
    return !(env != nullptr && strcmp(env, "0") == 0);
}

bool hmi_thread_attr_priority(pthread_attr_t* attr, int priority)
{
    // Priorities of zero or below, or round-robin switched off, leave attr untouched and report
    // false.
    if (attr == nullptr || priority <= 0 || !hmi_thread_rr_enabled()) {
        return false;
    }
    int lo = sched_get_priority_min(SCHED_RR);
    int hi = sched_get_priority_max(SCHED_RR);
    if (lo < 0 || hi < lo) {
        return false;
    }
    struct sched_param param;
    memset(&param, 0, sizeof param);
    // The priority is clamped to the system's SCHED_RR range: with a range of 1 to 99, a request
    // for 150 becomes 99.
    param.sched_priority = priority < lo ? lo : (priority > hi ? hi : priority);
    if (pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED) != 0 ||
        pthread_attr_setschedpolicy(attr, SCHED_RR) != 0 ||
        pthread_attr_setschedparam(attr, &param) != 0) {
        // Going back to inherited scheduling keeps attr usable for an ordinary thread, because any
        // policy or parameter already set is ignored while scheduling is inherited.
        pthread_attr_setinheritsched(attr, PTHREAD_INHERIT_SCHED);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- demangler
std::string hmi_demangle(const char* mangled)
{
    if (mangled == nullptr) {
        return std::string();
    }
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is freed here. A name that does not
    // demangle, such as a plain C symbol, is returned unchanged.
    char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || out == nullptr) {
        free(out);
        return std::string(mangled);
    }
    std::string result(out);
    free(out);
    return result;
}

// ---------------------------------------------------------------- scheduling
void hmi_thread_yield()
{
    sched_yield();
}

// A hint for spin-wait loops; on other processors it is only a compiler barrier.
void hmi_cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield" ::: "memory");
#else
    __asm__ __volatile__("" ::: "memory");
#endif
}

bool hmi_cpu_multi()
{
    // Computed once on first use; CPUs that come online later are not seen, and a sysconf error of
    // -1 counts as a single CPU.
    static const bool s_bMulti = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return s_bMulti;
}

// ---------------------------------------------------------------- libraries
void* hmi_library_open(const char* path)
{
    // Lazy binding resolves functions on their first call, so a missing one shows up only then;
    // hmi_library_open_now resolves everything at load and makes dlopen fail instead. RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    return path != nullptr ? dlopen(path, RTLD_LAZY | RTLD_LOCAL) : nullptr;
}

void* hmi_library_open_now(const char* path)
{
    return path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* hmi_library_symbol(void* handle, const char* name)
{
    return handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
}

bool hmi_library_close(void* handle)
{
    return handle != nullptr && dlclose(handle) == 0;
}

std::string hmi_library_error()
{
    // dlerror reports the last error and clears it, so a second call in a row returns an empty
    // string.
    const char* error = dlerror();
    return error != nullptr ? std::string(error) : std::string();
}

// ---------------------------------------------------------------- processes
int hmi_process_id()
{
    return static_cast<int>(getpid());
}

void hmi_sleep_ms(unsigned int ms)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000U);
    ts.tv_nsec = static_cast<long>(ms % 1000U) * 1000000L;
    // Unlike threadSleep, a signal ends this sleep early and the rest is not slept.
    nanosleep(&ts, nullptr);
}

namespace {
// A decimal number of at least one digit that fits 64 bits, up to 'end'.
bool parseDecimal(const char* begin, const char* end, unsigned long long& rValue)
{
    if (begin == end) {
        return false;
    }
    unsigned long long n = 0;
    for (const char* p = begin; p != end; ++p) {
        // A digit is accepted only if n * 10 + digit still fits in 64 bits; any non-digit,
        // including a sign, fails the whole number.
        if (*p < '0' || *p > '9' || n > (~0ULL - static_cast<unsigned long long>(*p - '0')) / 10ULL) {
            return false;
        }
        n = n * 10ULL + static_cast<unsigned long long>(*p - '0');
    }
    rValue = n;
    return true;
}
} // namespace

bool hmi_fd_is_journal(int fd)
{
    // A journal that provides a service's stream sets JOURNAL_STREAM to "device:inode"; fd is that
    // stream exactly when fstat reports the same pair.
    const char* value = getenv("JOURNAL_STREAM");
    if (value == nullptr) {
        return false;
    }
    const char* colon = strchr(value, ':');
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // colon + strlen(colon) is the end of the string, so the inode part runs to the end and a
    // second colon makes it fail.
    if (colon == nullptr || !parseDecimal(value, colon, device) ||
        !parseDecimal(colon + 1, colon + strlen(colon), inode)) {
        return false;
    }
    struct stat st;
    return fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

// ---------------------------------------------------------------- shared memory
int hmi_shm_open(const char* name, int flags, unsigned int mode)
{
    // HMI_SHM_EXCL counts only together with HMI_SHM_CREATE, and O_CLOEXEC is always added.
    int oflag = (flags & HMI_SHM_RDWR) != 0 ? O_RDWR : O_RDONLY;
    if ((flags & HMI_SHM_CREATE) != 0) {
        oflag |= O_CREAT;
        if ((flags & HMI_SHM_EXCL) != 0) {
            oflag |= O_EXCL;
        }
    }
    return shm_open(name, oflag | O_CLOEXEC, static_cast<mode_t>(mode));
}

int hmi_shm_unlink(const char* name)
{
    return shm_unlink(name);
}

int hmi_fd_truncate(int fd, unsigned long long size)
{
    return ftruncate(fd, static_cast<off_t>(size));
}

int hmi_fd_close(int fd)
{
    return close(fd);
}

long long hmi_fd_size(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

int hmi_fd_info(int fd, SHmiObjectInfo* info)
{
    struct stat st;
    if (info == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    info->nOwner = static_cast<unsigned int>(st.st_uid);
    info->nGroup = static_cast<unsigned int>(st.st_gid);
    // Only permission bits are kept, including setuid, setgid and sticky; the file type bits are
    // dropped.
    info->nMode = static_cast<unsigned int>(st.st_mode & 07777);
    info->nSize = static_cast<long long>(st.st_size);
    info->nLinks = static_cast<unsigned long long>(st.st_nlink);
    info->nDevice = static_cast<unsigned long long>(st.st_dev);
    info->nInode = static_cast<unsigned long long>(st.st_ino);
    info->bRegular = S_ISREG(st.st_mode);
    return 0;
}

int hmi_fd_set_access(int fd, int group, unsigned int mode)
{
    // A negative group leaves the group alone, and uid -1 keeps the owner. If changing the group
    // fails, the mode is not touched.
    if (group >= 0 && fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0) {
        return -1;
    }
    return fchmod(fd, static_cast<mode_t>(mode));
}

unsigned int hmi_process_euid()
{
    return static_cast<unsigned int>(geteuid());
}

int hmi_group_id(const char* name)
{
    if (name == nullptr || *name == '\0') {
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long n = strtoul(name, &end, 10);
    // A name made only of digits is taken as a numeric id without a lookup: "1000" gives 1000. A
    // leading '-' is refused here, and values above 0x7FFFFFFF are refused so the id fits an int;
    // such names fall through to a lookup by name.
    if (errno == 0 && end != nullptr && *end == '\0' && name[0] != '-' && n <= 0x7FFFFFFFul) {
        return static_cast<int>(n);
    }
    struct group gr;
    struct group* found = nullptr;
    // The lookup uses a fixed 16 KiB buffer; an entry that does not fit makes getgrnam_r fail, and
    // the result is -1.
    std::vector<char> buffer(16384);
    if (getgrnam_r(name, &gr, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return -1;
    }
    return static_cast<int>(found->gr_gid);
}

// ---------------------------------------------------------------- plain files
int hmi_file_open(const char* path, int flags, unsigned int permissions)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Without HMI_FILE_WRITE the file opens read-only; with both read and write it opens O_RDWR.
    int oflag = O_RDONLY;
    if ((flags & HMI_FILE_WRITE) != 0) {
        oflag = (flags & HMI_FILE_READ) != 0 ? O_RDWR : O_WRONLY;
    }
    if ((flags & HMI_FILE_CREATE) != 0) {
        oflag |= O_CREAT;
        if ((flags & HMI_FILE_EXCL) != 0) {
            oflag |= O_EXCL;
        }
    }
    if ((flags & HMI_FILE_TRUNC) != 0) {
        oflag |= O_TRUNC;
    }
    return open(path, oflag | O_CLOEXEC, static_cast<mode_t>(permissions));
}

long long hmi_fd_read(int fd, void* buffer, size_t count)
{
    return static_cast<long long>(read(fd, buffer, count));
}

long long hmi_fd_write(int fd, const void* buffer, size_t count)
{
    return static_cast<long long>(write(fd, buffer, count));
}

long long hmi_fd_tell(int fd)
{
    return static_cast<long long>(lseek(fd, 0, SEEK_CUR));
}

void* hmi_shm_map(int fd, size_t size, bool bWrite)
{
    void* p = bWrite ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // mmap reports failure as MAP_FAILED, not null, so it is translated here for callers that test
    // for null.
    return p == MAP_FAILED ? nullptr : p;
}

int hmi_shm_unmap(void* address, size_t size)
{
    return munmap(address, size);
}

// ---------------------------------------------------------------- named semaphores
void* hmi_named_sem_open(const char* name, bool bCreate, unsigned int mode, unsigned int value)
{
    // With O_CREAT but no O_EXCL, an existing semaphore is opened as is, and mode and value are
    // ignored.
    sem_t* s = bCreate ? sem_open(name, O_CREAT, static_cast<mode_t>(mode), value) : sem_open(name, 0);
    return s == SEM_FAILED ? nullptr : s;
}

int hmi_named_sem_wait(void* sem)
{
    return sem_wait(static_cast<sem_t*>(sem));
}

int hmi_named_sem_post(void* sem)
{
    return sem_post(static_cast<sem_t*>(sem));
}

int hmi_named_sem_getvalue(void* sem, int* value)
{
    return sem_getvalue(static_cast<sem_t*>(sem), value);
}

int hmi_named_sem_close(void* sem)
{
    return sem_close(static_cast<sem_t*>(sem));
}

int hmi_named_sem_unlink(const char* name)
{
    return sem_unlink(name);
}

// ---------------------------------------------------------------- shared rwlocks
int hmi_rwlock_init_shared(pthread_rwlock_t* lock)
{
    // Marked process-shared so that the lock can sit in shared memory used by several processes;
    // results are pthread error codes, not errno.
    pthread_rwlockattr_t attr;
    int rc = pthread_rwlockattr_init(&attr);
    if (rc != 0) {
        return rc;
    }
    rc = pthread_rwlockattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (rc == 0) {
        rc = pthread_rwlock_init(lock, &attr);
    }
    pthread_rwlockattr_destroy(&attr);
    return rc;
}

int hmi_rwlock_unlock(pthread_rwlock_t* lock)
{
    return pthread_rwlock_unlock(lock);
}

// ---------------------------------------------------------------- sockets
namespace {

int tcpSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) {
        // Close-on-exec is set after the socket is created, not in the same call.
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
}

// close could overwrite errno, which still describes the failure the caller must see.
void closeKeepingErrno(int fd)
{
    const int saved = errno;
    close(fd);
    errno = saved;
}

// Waits for a connect that goes on in the background (cut short by a signal,
// or started on a non-blocking socket) and takes its result; timeoutMs < 0
// waits without limit. An interrupted wait goes on with the time left; a
// connect still open at the end is a failure with ETIMEDOUT.
bool finishConnect(int fd, int timeoutMs)
{
    struct pollfd p;
    p.fd = fd;
    p.events = POLLOUT;
    p.revents = 0;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int rc;
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Time is measured from start, so a poll cut short by a signal resumes with what is
            // left: with a timeout of 1000, an interruption after 300 ms gives the next poll 700.
            const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
            left = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
        }
        rc = poll(&p, 1, left);
        if (rc >= 0 || errno != EINTR) {
            break;
        }
    }
    if (rc < 0) {
        return false;
    }
    if (rc == 0) {
        errno = ETIMEDOUT;
        return false;
    }
    int error = 0;
    socklen_t len = sizeof error;
    // POLLOUT only says that the connect has finished; SO_ERROR says whether it succeeded, and its
    // code is put into errno.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
        return false;
    }
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

bool setNonBlocking(int fd, bool bOn)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    return fcntl(fd, F_SETFL, bOn ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

} // namespace

namespace {
// An IPv4 socket address; 'address' in network byte order.
struct sockaddr_in inetAddress(in_addr_t address, unsigned short port)
{
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    return sa;
}

// A TCP connect to a dotted IPv4 address. timeoutMs < 0: a blocking connect
// (an interrupted one is waited for); else started without blocking, waited
// for at most timeoutMs, then the socket blocks again like any other.
int tcpConnect(const char* address, unsigned short port, int timeoutMs)
{
    if (address == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const int fd = tcpSocket();
    if (fd < 0) {
        return -1;
    }
    struct sockaddr_in sa = inetAddress(inet_addr(address), port);
    const bool bBounded = timeoutMs >= 0;
    bool bOk = !bBounded || setNonBlocking(fd, true);
    if (bOk && connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
        // EINTR on a blocking connect means the connect goes on in the background, so it is waited
        // for without limit. EINPROGRESS is expected only in bounded mode, where the socket is
        // non-blocking.
        bOk = (errno == EINTR || (bBounded && errno == EINPROGRESS)) && finishConnect(fd, timeoutMs);
    }
    // A bounded connect switches the socket back to blocking before returning it; if that fails,
    // the socket is closed and -1 is returned.
    if (!bOk || (bBounded && !setNonBlocking(fd, false))) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}
} // namespace

int hmi_tcp_connect(const char* address, unsigned short port)
{
    return tcpConnect(address, port, -1);
}

int hmi_tcp_connect_within(const char* address, unsigned short port, int timeoutMs)
{
    return tcpConnect(address, port, timeoutMs);
}

int hmi_socket_set_send_timeout(int fd, int timeoutMs)
{
    struct timeval tv;
    // Zero or a negative value gives a zero timeval, which removes any send timeout; 2500 gives 2
    // s and 500000 us.
    tv.tv_sec = timeoutMs > 0 ? timeoutMs / 1000 : 0;
    tv.tv_usec = timeoutMs > 0 ? (timeoutMs % 1000) * 1000 : 0;
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

namespace {
int tcpListen(in_addr_t address, unsigned short port, int backlog, bool bReuse)
{
    const int fd = tcpSocket();
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    struct sockaddr_in sa = inetAddress(address, port);
    // SO_REUSEADDR is set only for hmi_tcp_listen_on; hmi_tcp_listen binds without it.
    if ((bReuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}
} // namespace

int hmi_tcp_listen(unsigned short port, int backlog)
{
    return tcpListen(htonl(INADDR_ANY), port, backlog, false);
}

int hmi_tcp_listen_on(const char* address, unsigned short port, int backlog)
{
    struct in_addr a;
    a.s_addr = htonl(INADDR_ANY);
    // A null or empty address means all interfaces; anything else must be strict dotted IPv4 text
    // accepted by inet_pton.
    if (address != nullptr && *address != '\0' && inet_pton(AF_INET, address, &a) != 1) {
        errno = EINVAL;
        return -1;
    }
    return tcpListen(a.s_addr, port, backlog, true);
}

int hmi_socket_local_port(int fd)
{
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
        return -1;
    }
    // For a socket bound to port 0 this gives the port the system picked; a non-IPv4 socket gives
    // -1.
    return ntohs(sa.sin_port);
}

long long hmi_socket_send(int fd, const void* bytes, size_t n)
{
#ifdef MSG_NOSIGNAL
    // With MSG_NOSIGNAL, a send to a peer that has closed fails with EPIPE instead of raising
    // SIGPIPE.
    const int flags = MSG_NOSIGNAL;
#else
    const int flags = 0;
#endif
    ssize_t rc;
    do {
        rc = send(fd, bytes, n, flags);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

long long hmi_socket_send_nowait(int fd, const void* bytes, size_t n)
{
#ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
    const int flags = MSG_DONTWAIT;
#endif
    ssize_t rc;
    do {
        rc = send(fd, bytes, n, flags);
    } while (rc < 0 && errno == EINTR);
    // EWOULDBLOCK is reported as EAGAIN, so callers need to test only one value.
    if (rc < 0 && errno == EWOULDBLOCK) {
        errno = EAGAIN;
    }
    return rc;
}

long long hmi_socket_recv(int fd, void* buffer, size_t n)
{
    ssize_t rc;
    do {
        // Retries after signals; a result of 0 means the peer closed the connection.
        rc = recv(fd, buffer, n, 0);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int hmi_socket_select(int nfds, unsigned char* readSet, unsigned char* writeSet, unsigned char* errorSet,
                      size_t setBytes, int timeoutMs)
{
    unsigned char* sets[3] = {readSet, writeSet, errorSet};
    // Sets are byte arrays with descriptor d at bit d % 8 of byte d / 8 (fd 10 is byte 1, bit 2);
    // setBytes must cover nfds bits, and nfds may not exceed FD_SETSIZE.
    if (nfds < 0 || static_cast<size_t>(nfds) > setBytes * 8U || nfds > FD_SETSIZE) {
        errno = EINVAL;
        return -1;
    }
    fd_set fds[3];
    // The deadline is fixed once, so passes repeated after EINTR wait only for the time left; a
    // negative timeout waits without limit.
    const unsigned long long deadline = timeoutMs >= 0 ? hmi_monotonic_ms() + static_cast<unsigned>(timeoutMs) : 0;
    for (;;) {
        // The fd_sets are rebuilt from the caller's bits on every pass, because select overwrote
        // them on the last one.
        for (int s = 0; s < 3; ++s) {
            FD_ZERO(&fds[s]);
            for (int d = 0; sets[s] != nullptr && d < nfds; ++d) {
                if ((sets[s][d / 8] >> (d % 8)) & 1U) {
                    FD_SET(d, &fds[s]);
                }
            }
        }
        struct timeval tv;
        struct timeval* pTv = nullptr;
        if (timeoutMs >= 0) {
            const unsigned long long now = hmi_monotonic_ms();
            const unsigned long long left = now < deadline ? deadline - now : 0;
            tv.tv_sec = static_cast<time_t>(left / 1000U);
            tv.tv_usec = static_cast<suseconds_t>((left % 1000U) * 1000U);
            pTv = &tv;
        }
        const int rc = select(nfds, sets[0] != nullptr ? &fds[0] : nullptr, sets[1] != nullptr ? &fds[1] : nullptr,
                              sets[2] != nullptr ? &fds[2] : nullptr, pTv);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        for (int s = 0; s < 3; ++s) {
            if (sets[s] == nullptr) {
                continue;
            }
            memset(sets[s], 0, setBytes);
            // The caller's sets come back holding only the ready descriptors; on a timeout (rc 0)
            // or an error they are left all clear.
            for (int d = 0; rc > 0 && d < nfds; ++d) {
                if (FD_ISSET(d, &fds[s])) {
                    sets[s][d / 8] = static_cast<unsigned char>(sets[s][d / 8] | (1U << (d % 8)));
                }
            }
        }
        return rc;
    }
}
