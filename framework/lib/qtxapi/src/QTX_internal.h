// Internal helpers shared by the trace client's sources.
#ifndef QTX_INTERNAL_H
#define QTX_INTERNAL_H

#include "QTX_api.h"
#include "QTX_os.h"

#include <stdint.h>

#include <pthread.h>

namespace qtx {

// ---- OS layer (QTX_os.cpp: POSIX; QTX_os_linux.cpp: Linux) ----
unsigned long stackAvailInline();
// Names a thread (the first 15 characters).
void osSetThreadName(pthread_t thread, const char* name);
// A non-recursive mutex for short critical sections (spins briefly where the
// system offers it). 0 or an errno value.
int osMutexInitFast(pthread_mutex_t* mutex);
// A condition variable waiting on the monotonic clock. 0 or an errno value.
int osCondInitMonotonic(pthread_cond_t* cond);
// Waits at most 'ns' nanoseconds on a condition made by osCondInitMonotonic.
int osCondWaitNs(pthread_cond_t* cond, pthread_mutex_t* mutex, long ns);
// The middle of the round-robin priority range.
int osMidRoundRobinPriority();
// Writes the calling thread's stack to standard error.
void osDumpBacktrace();

// Holds a mutex for a scope; unlock() gives it back early (to signal after
// unlocking), and the destructor only unlocks what is still held.
class ScopedLock {
 public:
  explicit ScopedLock(pthread_mutex_t* mutex) : m_mutex(mutex) { pthread_mutex_lock(m_mutex); }
  ~ScopedLock() { unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  void unlock() {
    if (m_bHeld) {
      m_bHeld = false;
      pthread_mutex_unlock(m_mutex);
    }
  }
  pthread_mutex_t* mutex() const { return m_mutex; }

 private:
  pthread_mutex_t* m_mutex;
  bool m_bHeld = true;
};

// Stack guard: the room left must exceed the size rounded up to 8 plus 128.
inline bool stackRoomFor(unsigned int size) {
  return stackAvailInline() > ((size + 7u) & ~7u) + 128u;
}

// Registry walk in ascending id order over entries of one type; stops at the
// first negative step result and returns it (1 when every step succeeded).
typedef int (*WalkStep)(tagQTX_ScopeEntry* entry, void* ctx);
int walkEntries(uint16_t type, WalkStep step, void* ctx);

// What a listing sends of one entry, copied under the registry's lock so the
// responses can be sent without holding it.
struct EntryView {
  uint32_t id;
  uint8_t level;             // scopes
  const char* description;   // callbacks (entries live for the process)
};
// The entries of one type in ascending id order: their count (the array is
// released with QTX_heapfree, null when the count is 0), or -4 without memory.
int snapshotEntries(uint16_t type, EntryView** views);

void semReset(QTX_Sem* sem, unsigned int count);

// The trace thread reports each popped message as written (or failed);
// close waits for the count of unwritten messages to reach 0.
void agentQueueWritten();
int agentQueueUnwritten();
// How many messages the trace thread has reported so far (wraps): close
// watches it to tell a slow agent from one that stopped reading.
unsigned int agentQueueWrittenCount();

inline uint8_t loadByte(const unsigned char* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
inline void storeByte(unsigned char* p, unsigned char v) {
  __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

}  // namespace qtx

#endif
