// The trace client's own small OS layer, the part every POSIX system shares:
// threads, semaphores, clock, sleep, allocation, settings, the queue's lock
// and wake-up, priorities. What differs between systems is in QTX_os_linux.cpp
// (a QNX build would bring QTX_os_qnx.cpp: __stackavail, pthread_setname_np,
// its backtrace library).
#include "QTX_internal.h"
#include "QTX_os.h"

#include <cxxabi.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace {

void* defaultAlloc(unsigned int size) { return malloc(size); }
void defaultFree(void* p) { free(p); }

// Every heap allocation and release in the client goes through these two pointers;
// QTX_internal_setAllocators puts the defaults back for any null argument.
void* (*s_allocFn)(unsigned int) = defaultAlloc;
void (*s_freeFn)(void*) = defaultFree;

}  // namespace

// A counting semaphore over a mutex and a condition variable on the
// monotonic clock.
struct QTX_Sem {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  // Starts at 1 in QTX_semCreate, so the first take passes without a give; changed only under
  // 'mutex'.
  unsigned int count;
};

// A started thread. The wrapper records the end of the thread function:
// Linux keeps answering for an ended thread until it is joined.
struct QTX_Thread {
  pthread_t tid;
  // Set with release order once the thread function returns; QTX_threadRunning reads it with
  // acquire order before asking the system.
  std::atomic<bool> ended{false};
};

namespace {

// Heap block handing the function, argument and handle to the new thread: threadEntry owns it once
// pthread_create succeeds, the creator frees it otherwise.
struct StartBlock {
  QTX_ThreadFn fn;
  void* arg;
  QTX_Thread* thread;
};

void* threadEntry(void* p) {
  // Copied before freeing so the fields stay usable while the thread function runs.
  StartBlock block = *static_cast<StartBlock*>(p);
  QTX_heapfree(p);
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  void* result = block.fn(block.arg);
  // The handle is still valid here because only QTX_threadJoin deletes it, and it waits for this
  // thread to end.
  block.thread->ended.store(true, std::memory_order_release);
  return result;
}

}  // namespace

namespace qtx {

// The attribute object is destroyed on every path after a successful init; the first error code is
// returned.
int osCondInitMonotonic(pthread_cond_t* cond) {
  pthread_condattr_t ca;
  int rc = pthread_condattr_init(&ca);
  if (rc != 0) return rc;
  rc = pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  if (rc == 0) rc = pthread_cond_init(cond, &ca);
  pthread_condattr_destroy(&ca);
  return rc;
}

// One carry suffices: both nanosecond parts are below 1e9. With now at 5 s 800 ms and ns 1.5e9,
// the sum is 6 s 1.3e9 ns, normalized to 7 s 300 ms.
int osCondWaitNs(pthread_cond_t* cond, pthread_mutex_t* mutex, long ns) {
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ns / 1000000000L;
  until.tv_nsec += ns % 1000000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
  return pthread_cond_timedwait(cond, mutex, &until);
}

int osThreadEndHookCreate(pthread_key_t* key, void (*fn)(void*)) { return pthread_key_create(key, fn); }

void osThreadEndHookArm(pthread_key_t key, void* value) { pthread_setspecific(key, value); }

int osAtFork(void (*prepare)(), void (*parent)(), void (*child)()) {
  return pthread_atfork(prepare, parent, child);
}

int osMidRoundRobinPriority() {
  const int lo = sched_get_priority_min(SCHED_RR);
  const int hi = sched_get_priority_max(SCHED_RR);
  // With Linux's round-robin range 1..99 this gives 1 + 98 / 2 = 50.
  return lo + (hi - lo) / 2;
}

}  // namespace qtx

extern "C" {

unsigned long QTX_stackAvail(void) { return qtx::stackAvailInline(); }

void QTX_internal_setAllocators(void* (*allocFn)(unsigned int), void (*freeFn)(void*)) {
  s_allocFn = allocFn ? allocFn : defaultAlloc;
  s_freeFn = freeFn ? freeFn : defaultFree;
}
void* QTX_internal_heapalloc(unsigned int size) { return s_allocFn(size); }
void QTX_internal_heapfree(void* ptr) {
  if (ptr) s_freeFn(ptr);
}
void QTX_setAllocators(void* (*allocFn)(unsigned int), void (*freeFn)(void*)) {
  QTX_internal_setAllocators(allocFn, freeFn);
}
void* QTX_heapalloc(unsigned int size) { return QTX_internal_heapalloc(size); }
void QTX_heapfree(void* ptr) { QTX_internal_heapfree(ptr); }

QTX_Thread* QTX_threadStart(const char* name, int stackSize, int priority, QTX_ThreadFn fn,
                            void* arg) {
  // Both allocations are checked together; whichever succeeded is released before returning null.
  QTX_Thread* thread = new (std::nothrow) QTX_Thread;
  StartBlock* block = static_cast<StartBlock*>(QTX_heapalloc(sizeof(StartBlock)));
  if (!thread || !block) {
    delete thread;
    QTX_heapfree(block);
    return nullptr;
  }
  *block = StartBlock{fn, arg, thread};

  // Linux frames (and sanitizer frames) are larger than the target's: the
  // requested size is a lower bound.
  size_t stack = stackSize > 0 ? static_cast<size_t>(stackSize) : 0;
  // Any size below 64 KiB, including 0 or negative, becomes 65536 bytes.
  const size_t floor = 64 * 1024;
  if (stack < floor) stack = floor;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  pthread_attr_setstacksize(&attr, stack);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_RR);
  sched_param param{};
  param.sched_priority = priority;
  pthread_attr_setschedparam(&attr, &param);
  int rc = pthread_create(&thread->tid, &attr, threadEntry, block);
  // Only these two errors trigger the retry; the stack size and joinable state carry over to it.
  if (rc == EPERM || rc == EINVAL) {
    // Real-time scheduling needs privileges an ordinary Linux process lacks:
    // run with the creator's scheduling instead.
    pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
    rc = pthread_create(&thread->tid, &attr, threadEntry, block);
  }
  pthread_attr_destroy(&attr);
  // The thread never started, so the start block is still the creator's to free.
  if (rc != 0) {
    QTX_heapfree(block);
    delete thread;
    return nullptr;
  }
  // The system keeps at most the first 15 characters.
  if (name) qtx::osSetThreadName(thread->tid, name);
  return thread;
}

// Does nothing and reports 0; a thread ends only when its function returns.
int QTX_threadStop(QTX_Thread*) { return 0; }

int QTX_threadRunning(QTX_Thread* thread) {
  if (!thread) return 0;
  // Checked first because the scheduling query still succeeds for an ended, unjoined thread.
  if (thread->ended.load(std::memory_order_acquire)) return 0;
  int policy = 0;
  sched_param param{};
  return pthread_getschedparam(thread->tid, &policy, &param) == 0 ? 1 : 0;
}

int QTX_threadJoin(QTX_Thread* thread) {
  if (!thread) return QTX_ETHREAD;
  if (pthread_join(thread->tid, nullptr) != 0) return QTX_ETHREAD;
  // The handle is freed only after a successful join; after a return of 1 it must not be used.
  delete thread;
  return 1;
}

unsigned long QTX_threadGetCurrentID(void) { return static_cast<unsigned long>(pthread_self()); }

void QTX_threadSleep(unsigned int milliseconds) {
  timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // The remaining time is written back into ts, so an interrupted sleep resumes with only what is
  // left.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

int QTX_processGetPID(void) { return static_cast<int>(getpid()); }

uint32_t QTX_getSysClk(void) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  // Milliseconds of the monotonic clock, wrapping after 2^32 ms (about 49.7 days); 0 when the
  // clock cannot be read.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// No settings store exists: every setting takes its default.
unsigned int QTX_getUIntSetting(const char*, unsigned int defaultValue) { return defaultValue; }

QTX_Sem* QTX_semCreate(void) {
  QTX_Sem* sem = static_cast<QTX_Sem*>(QTX_heapalloc(sizeof(QTX_Sem)));
  if (!sem) return nullptr;
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  const bool ok = pthread_mutex_init(&sem->mutex, nullptr) == 0;
  const bool okc = ok && pthread_cond_init(&sem->cond, &ca) == 0;
  pthread_condattr_destroy(&ca);
  if (!okc) {
    // The mutex is destroyed only when its init succeeded.
    if (ok) pthread_mutex_destroy(&sem->mutex);
    QTX_heapfree(sem);
    return nullptr;
  }
  sem->count = 1;
  return sem;
}

int QTX_semTake(QTX_Sem* sem) {
  if (!sem) return QTX_ESEM;
  if (pthread_mutex_lock(&sem->mutex) != 0) return QTX_ESEM;
  while (sem->count == 0) pthread_cond_wait(&sem->cond, &sem->mutex);
  --sem->count;
  pthread_mutex_unlock(&sem->mutex);
  return 1;
}

int QTX_semGive(QTX_Sem* sem) {
  if (!sem) return QTX_ESEM;
  if (pthread_mutex_lock(&sem->mutex) != 0) return QTX_ESEM;
  ++sem->count;
  // Each give wakes at most one waiting taker.
  pthread_cond_signal(&sem->cond);
  pthread_mutex_unlock(&sem->mutex);
  return 1;
}

// Destroys without checking for waiters: no thread may be inside take or give.
int QTX_semRelease(QTX_Sem* sem) {
  if (!sem) return QTX_ESEM;
  pthread_cond_destroy(&sem->cond);
  pthread_mutex_destroy(&sem->mutex);
  QTX_heapfree(sem);
  return 1;
}

}  // extern "C"

namespace qtx {

// Sets a semaphore's count (the long-lived semaphores are reset at each open).
void semReset(QTX_Sem* sem, unsigned int count) {
  // A null semaphore is ignored; the new count is set under the semaphore's mutex.
  if (!sem) return;
  pthread_mutex_lock(&sem->mutex);
  sem->count = count;
  pthread_mutex_unlock(&sem->mutex);
}

}  // namespace qtx

extern "C" char* QTX_demangle(const char* mangled) {
  if (mangled == nullptr) return nullptr;
  int status = 0;
  // The result is allocated with malloc, so the caller releases it with free; null for a null
  // input or any failed demangling.
  char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0) {
    free(out);
    return nullptr;
  }
  return out;
}
