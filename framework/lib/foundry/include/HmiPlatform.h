#ifndef HMI_PLATFORM_H
#define HMI_PLATFORM_H
// Platform layer of the base library.
//
// The framework was written for QNX Neutrino. Everything it needs from the
// operating system beyond what the base library's OS wrappers (COS*) do with
// plain POSIX is declared here, and nothing outside the base library (and the
// trace client's own OS layer) calls the operating system directly:
//   - timed condition waits on the monotonic clock (QNX: TimerTimeout_r),
//   - atomic add/subtract returning the previous value (QNX: atomic_add_value,
//     atomic_sub_value),
//   - slogf (system log) with a capture hook,
//   - the room left on the calling thread's stack (QNX: __stackavail),
//   - thread names, ids, round-robin priorities and yielding,
//   - accepting a connection, dynamic libraries, back traces,
//   - the C++ symbol demangler,
//   - shared-memory objects, named semaphores and process-shared read-write
//     locks (raw results with errno: callers do their own retries and logging),
//   - whether an output descriptor is the journal's stream.
//
// The implementation is chosen by CMake per operating system (src/platform):
// posix/ holds what every POSIX system shares, linux/ what Linux and glibc do
// their own way; qnx/README.md lists what a QNX part has to provide.
#include <pthread.h>
#include <stddef.h>
#include <string>
#include <vector>

// ---------------------------------------------------------------- clocks
// Monotonic clock in milliseconds and microseconds.
unsigned long long hmi_monotonic_ms();
unsigned long long hmi_monotonic_us();
// Monotonic clock in nanoseconds (the clock hmi_cond_init_monotonic waits on).
unsigned long long hmi_monotonic_ns();

// ---------------------------------------------------------------- timed waits
// Initialises a condition variable that waits on the monotonic clock.
// Returns 0 or an errno value.
int hmi_cond_init_monotonic(pthread_cond_t* cond);
// Waits on a condition variable initialised by hmi_cond_init_monotonic for at
// most 'ms' milliseconds. Returns 0 when woken, ETIMEDOUT when the time ran out
// (spurious wake-ups return 0 as well; callers re-check their predicate).
int hmi_cond_timedwait_ms(pthread_cond_t* cond, pthread_mutex_t* mutex, unsigned int ms);
// Absolute monotonic deadline 'ms' milliseconds from now, for repeated waits.
void hmi_deadline_after_ms(struct timespec* ts, unsigned int ms);
// 'ts' moved on by 'ms' milliseconds, the nanoseconds kept below one second.
// Pure arithmetic on the 64-bit time of the clocks (time_t is 64 bits on
// every target, 32-bit ARM included), so it holds past 2038.
void hmi_timespec_add_ms(struct timespec* ts, unsigned long long ms);
int hmi_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline);
// Locks a mutex, waiting at most 'ms' milliseconds on the monotonic clock.
// Returns 0 when taken, ETIMEDOUT when the time ran out, or an errno value.
int hmi_mutex_timedlock_ms(pthread_mutex_t* mutex, unsigned int ms);
// Initialises a mutex for very short critical sections that two threads take
// at a high rate: where the system offers it, a lock that finds the mutex
// taken spins briefly before it sleeps. Returns 0 or an errno value.
int hmi_mutex_init_short(pthread_mutex_t* mutex);

// ---------------------------------------------------------------- atomics
// Both return the value *before* the operation, as the QNX calls do.
unsigned int hmi_atomic_add_value(volatile unsigned int* p, unsigned int v);
unsigned int hmi_atomic_sub_value(volatile unsigned int* p, unsigned int v);

// ---------------------------------------------------------------- slogf
// Severity values (the system-log levels of the original platform).
enum {
    HMI_SLOG_SHUTDOWN = 0,
    HMI_SLOG_CRITICAL = 1,
    HMI_SLOG_ERROR    = 2,
    HMI_SLOG_WARNING  = 3,
    HMI_SLOG_NOTICE   = 4,
    HMI_SLOG_INFO     = 5,
    HMI_SLOG_DEBUG1   = 6,
    HMI_SLOG_DEBUG2   = 7
};
#define HMI_SLOG_SETCODE(major, minor) ((((major) & 0xFFFF) << 16) | ((minor) & 0xFFFF))

// Writes one system-log line "slog[<code>/<severity>]: <text>".
// Destination: standard error, or syslog(3) after hmi_slog_use_syslog(true)
// or when the environment variable HMI_SLOG is "syslog".
// Returns the number of characters of the text, or -1.
int slogf(int code, int severity, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void hmi_slog_use_syslog(bool bSyslog);
// Capture hook for tests: while set, lines go to the hook instead of the log.
typedef void (*HmiSlogHook)(int code, int severity, const char* text, void* ctx);
void hmi_slog_set_hook(HmiSlogHook hook, void* ctx);

// ---------------------------------------------------------------- stacks
// Bytes left on the calling thread's stack, from the thread's stack bounds and
// the current stack pointer (QNX: __stackavail). 0 when it cannot be known.
size_t hmi_stackavail();

// ---------------------------------------------------------------- threads
// Names the calling thread (the kernel keeps 15 characters).
void hmi_thread_set_name(const char* name);
// Gets the calling thread's name into buf.
void hmi_thread_get_name(char* buf, size_t size);
// Priorities are given on the original platform's scale, 1 (lowest) to 63;
// 0 or less means "inherit the creator's scheduling". A priority is applied as
// SCHED_RR, clamped into the range the kernel offers, when the process may do
// so; when it may not (no CAP_SYS_NICE, or HMI_SCHED_RR=0 in the environment)
// the thread runs with default scheduling. Applying never fails a start.
// Prepares 'attr' for the priority; returns true when a real-time policy was set.
bool hmi_thread_attr_priority(pthread_attr_t* attr, int priority);
// Whether real-time priorities are enabled in this process (not HMI_SCHED_RR=0).
bool hmi_thread_rr_enabled();
// Kernel thread id of the calling thread.
unsigned int hmi_thread_id();
// Gives up the processor to another ready thread.
void hmi_thread_yield();
// One pause of a busy-wait loop (the processor's spin hint; nothing where the
// processor has none). Does not give up the processor.
void hmi_cpu_relax();
// Whether the system has more than one processor: only then can a short
// busy wait see another thread make progress.
bool hmi_cpu_multi();

// ---------------------------------------------------------------- sockets
// Accepts a connection on a listening socket; the new descriptor is closed on
// exec. Retries on EINTR. Returns the descriptor or -1 (errno set).
int hmi_socket_accept(int fd);
// TCP over IPv4. New descriptors are closed on exec; no socket options are set.
// Connects a new TCP socket to a dotted IPv4 address (converted with
// inet_addr) and a port; an interrupted connect is waited for. The descriptor,
// or -1 with the new descriptor closed again.
int hmi_tcp_connect(const char* address, unsigned short port);
// The same, waiting at most timeoutMs for the peer to answer (a peer that
// never answers: -1 with ETIMEDOUT); timeoutMs < 0 is hmi_tcp_connect.
int hmi_tcp_connect_within(const char* address, unsigned short port, int timeoutMs);
// Bounds every later send call on the socket: one that could not move its
// bytes within timeoutMs returns what it moved (or -1 with EAGAIN). 0 takes
// the bound away. 0 on success, -1 (errno set).
int hmi_socket_set_send_timeout(int fd, int timeoutMs);
// A TCP socket bound to every local IPv4 address and 'port' (0: a free one the
// system picks), listening with 'backlog'. The descriptor, or -1 (closed again).
int hmi_tcp_listen(unsigned short port, int backlog);
// The same on one local IPv4 address (dotted text; null or empty: every
// address), with SO_REUSEADDR set so that a restarted listener gets its port
// back at once while connections of the last run linger in TIME_WAIT.
int hmi_tcp_listen_on(const char* address, unsigned short port, int backlog);
// The local port of a bound socket, or -1.
int hmi_socket_local_port(int fd);
// One send call (never raising SIGPIPE) and one recv call; a call interrupted
// by a signal before it moved anything is repeated. Bytes, 0 (recv: end of
// stream) or -1 (errno set).
long long hmi_socket_send(int fd, const void* bytes, size_t n);
// One send call that never blocks: the bytes the socket took now, -1 with
// errno EAGAIN when it took none (its buffer is full), or -1 on an error.
long long hmi_socket_send_nowait(int fd, const void* bytes, size_t n);
long long hmi_socket_recv(int fd, void* buffer, size_t n);
// select() over descriptor bit sets of 'setBytes' bytes each: descriptor d is
// bit d % 8 of byte d / 8; any set may be null. On return the sets hold the
// ready descriptors (all cleared on time-out or error). 'nfds' is one above
// the highest descriptor and must not exceed setBytes * 8 (else -1, EINVAL).
// timeoutMs < 0 waits without limit; an interrupted wait goes on with the time
// left. The number of ready descriptors, 0 on time-out, or -1.
int hmi_socket_select(int nfds, unsigned char* readSet, unsigned char* writeSet, unsigned char* errorSet,
                      size_t setBytes, int timeoutMs);

// ---------------------------------------------------------------- libraries
// Loads a shared library (symbols resolved lazily, kept local). Null on failure;
// hmi_library_error() then tells why.
void* hmi_library_open(const char* path);
void* hmi_library_symbol(void* handle, const char* name);
// Unloads a library; false on failure (hmi_library_error() tells why).
bool hmi_library_close(void* handle);
// Like hmi_library_open, but every symbol is bound at once (a library with an
// unresolved symbol fails to load instead of failing at its first call).
void* hmi_library_open_now(const char* path);
// The last loader error of the calling thread, empty when there is none.
std::string hmi_library_error();

// ---------------------------------------------------------------- back traces
// The calling thread's stack, one line per frame from the caller outwards,
// with demangled names where the symbols are known; 'skip' drops that many
// more frames nearest the caller.
std::vector<std::string> hmi_backtrace(unsigned int skip);

// ---------------------------------------------------------------- demangler
// Demangles a C++ symbol name; returns the input unchanged when it is not one.
std::string hmi_demangle(const char* mangled);

// ---------------------------------------------------------------- processes
// Process id of the calling process.
int hmi_process_id();
// Sleeps the calling thread for 'ms' milliseconds (an interrupted sleep ends early).
void hmi_sleep_ms(unsigned int ms);
// Whether the descriptor is the stream systemd's journal gave the process:
// JOURNAL_STREAM holds "DEVICE:INODE" (decimal) of that stream, and only a
// descriptor with that device and inode counts. A variable inherited by a
// process whose output was sent elsewhere (a file, a pipe, a terminal) does
// not make that output the journal.
bool hmi_fd_is_journal(int fd);

// ---------------------------------------------------------------- shared memory
// Thin forms of shm_open, shm_unlink, ftruncate, close, mmap and munmap. Each
// returns the raw result and leaves errno as the call set it; nothing retries.
enum {
    HMI_SHM_RDONLY = 0x0,  // open for reading
    HMI_SHM_RDWR   = 0x1,  // open for reading and writing
    HMI_SHM_CREATE = 0x2,  // create when absent
    HMI_SHM_EXCL   = 0x4   // with HMI_SHM_CREATE: fail when present
};
// Descriptor or -1. 'mode' is used only when the object is created.
int hmi_shm_open(const char* name, int flags, unsigned int mode);
int hmi_shm_unlink(const char* name);           // 0 or -1
int hmi_fd_truncate(int fd, unsigned long long size); // 0 or -1
int hmi_fd_close(int fd);                        // 0 or -1
// Size in bytes of the object behind a descriptor, or -1.
long long hmi_fd_size(int fd);

// Owner, permissions and identity of the object behind a descriptor.
struct SHmiObjectInfo {
    unsigned int nOwner;        // user id
    unsigned int nGroup;        // group id
    unsigned int nMode;         // permission bits (07777)
    long long nSize;            // bytes
    unsigned long long nLinks;  // names left: 0 once the object was removed
    unsigned long long nDevice; // device and inode: the object's identity
    unsigned long long nInode;
    bool bRegular;              // a regular file (shared-memory objects are)
};
int hmi_fd_info(int fd, SHmiObjectInfo* info);  // 0 or -1
// Gives the object the group 'group' (when >= 0) and the permission bits
// 'mode', whatever the process's file-creation mask. 0 or -1.
int hmi_fd_set_access(int fd, int group, unsigned int mode);
// Effective user id of the calling process.
unsigned int hmi_process_euid();
// Id of the group 'name' (or of a number given as text), -1 when unknown.
int hmi_group_id(const char* name);

// ---------------------------------------------------------------- object locks
// A lock on a whole file or shared-memory object that belongs to one opening
// of it (Linux: an open file description lock): the system releases it when
// the last descriptor of that opening is closed, and so when the process that
// held it dies, whatever it was doing. Openings exclude each other also inside
// one process; threads that share one descriptor share its lock. Reading locks
// need a descriptor open for reading, writing locks one open for writing.
// Waits at most 'ms' milliseconds (HMI_WAIT_FOREVER: without limit, 0: one
// try). 0, ETIMEDOUT, or an errno value.
int hmi_fd_lock_ms(int fd, bool bWrite, unsigned int ms);
int hmi_fd_unlock(int fd);  // 0 or an errno value

// ---------------------------------------------------------------- plain files
// Thin forms of open, read, write and lseek on file descriptors; raw results,
// errno as the call set it, nothing retries. The descriptor is closed on exec.
enum {
    HMI_FILE_READ   = 0x1,  // read access (with HMI_FILE_WRITE: read and write)
    HMI_FILE_WRITE  = 0x2,  // write access
    HMI_FILE_CREATE = 0x4,  // create when absent
    HMI_FILE_TRUNC  = 0x8,  // empty an existing file
    HMI_FILE_EXCL   = 0x10  // with HMI_FILE_CREATE: fail when present
};
// 'permissions' as for open(2) (0600 ...), used only when the file is created.
int hmi_file_open(const char* path, int flags, unsigned int permissions);
long long hmi_fd_read(int fd, void* buffer, size_t count);        // bytes or -1
long long hmi_fd_write(int fd, const void* buffer, size_t count); // bytes or -1
long long hmi_fd_tell(int fd);                                    // offset or -1
// Maps 'size' bytes of the object from offset 0: for reading as a private
// mapping, or for reading and writing as a shared mapping. Null on failure.
void* hmi_shm_map(int fd, size_t size, bool bWrite);
int hmi_shm_unmap(void* address, size_t size);   // 0 or -1

// ---------------------------------------------------------------- named semaphores
// Opens (with bCreate: creates when absent, with 'mode' and 'value') a named
// semaphore; null on failure. The others return 0 or -1 with errno.
void* hmi_named_sem_open(const char* name, bool bCreate, unsigned int mode, unsigned int value);
int hmi_named_sem_wait(void* sem);
// Waits at most 'ms' milliseconds on the monotonic clock (ETIMEDOUT).
int hmi_named_sem_timedwait_ms(void* sem, unsigned int ms);
int hmi_named_sem_post(void* sem);
int hmi_named_sem_getvalue(void* sem, int* value);
int hmi_named_sem_close(void* sem);
int hmi_named_sem_unlink(const char* name);

// ---------------------------------------------------------------- shared rwlocks
// A read-write lock in shared memory, usable by every process that maps it.
// All return 0 or an errno value.
int hmi_rwlock_init_shared(pthread_rwlock_t* lock);
// Lock for reading / writing; 'ms' = HMI_WAIT_FOREVER waits without limit,
// otherwise at most 'ms' milliseconds on the monotonic clock (ETIMEDOUT).
enum : unsigned int { HMI_WAIT_FOREVER = 0xFFFFFFFFu };
int hmi_rwlock_rdlock_ms(pthread_rwlock_t* lock, unsigned int ms);
int hmi_rwlock_wrlock_ms(pthread_rwlock_t* lock, unsigned int ms);
int hmi_rwlock_unlock(pthread_rwlock_t* lock);

#endif
