// Internal helpers shared by the trace client's sources.
#ifndef QTX_INTERNAL_H
#define QTX_INTERNAL_H

#include "QTX_api.h"
#include "QTX_os.h"

#include <stdint.h>

#include <pthread.h>
#include <stddef.h>

#include <atomic>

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
// A per-thread value whose thread's end calls fn(value). 0 or an errno value.
int osThreadEndHookCreate(pthread_key_t* key, void (*fn)(void*));
// Sets the calling thread's value for the hook.
void osThreadEndHookArm(pthread_key_t key, void* value);
// Handlers around fork(): before, then in the parent and in the child.
int osAtFork(void (*prepare)(), void (*parent)(), void (*child)());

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

// Messages in the agent queue itself (not the rings).
int agentQueueCount();
// Takes the oldest message of the agent queue without waiting: 1, -5 when
// cut to bufferSize, -12 when empty, -18 when the queue does not exist.
int agentQueueTryPop(void* buffer, int bufferSize, int* length);

// One span of bytes of a write of several (the OS layer turns spans into the
// system's own vector).
struct WriteSpan {
  const void* base;
  size_t len;
};
// The most spans one write takes.
constexpr int kMaxSpans = 512;

// The channel's write of several spans at once, whole or not at all from the
// stream's view: 1, -2 closed, -16 failed. At most kMaxSpans spans.
int agentCommWriteV(const WriteSpan* spans, int count);

// A trace event of a text whose length the caller knows (0..239 characters,
// no terminator needed): what QTX_pushTraceEvt does after measuring it.
int pushTraceText(uint32_t id, uint32_t threadId, uint32_t timestamp, uint8_t kind, const char* text,
                  int length);

// A trace event (type 11) composed into 'out' (16 + length bytes): its size.
int composeTraceEvt(unsigned char* out, uint32_t id, uint32_t threadId, uint32_t timestamp,
                    uint8_t kind, const char* text, int length);

// ---- the per-thread rings (QTX_rings.cpp) ----
// Queues one message on the calling thread's ring: 1; 0 dropped (ring full,
// counted); -4 no ring for this thread (counted); -18 the client is not open.
int ringPush(const void* message, int length);
// The client opens: new rings hold about 'capacity' messages; pushes are taken.
void ringsOpen(int capacity);
void ringsStopAccepting();
// The trace thread runs (and may be waited for at the process's exit).
void ringsConsumerActive(bool active);
// The trace thread's round: sends what the rings and the agent queue hold.
// Whether there was anything.
bool ringsDrainOnce();
// The trace thread's wait for the next events (bounded).
void ringsWaitForWork(const std::atomic<uint8_t>& running);
void ringsWake();
// The closing host, after the trace thread ended: what is left in the rings
// is counted as lost and reported after the next open.
void ringsDiscardAll();
// Messages in the rings not yet sent.
uint64_t ringsPending();

inline uint8_t loadByte(const unsigned char* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
inline void storeByte(unsigned char* p, unsigned char v) {
  __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

}  // namespace qtx

#endif
