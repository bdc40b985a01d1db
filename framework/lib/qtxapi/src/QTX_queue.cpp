// The bounded ring of message blocks and the agent queue built on it.
//
// The agent queue carries events from every tracing thread to the trace
// thread. Its last slot is kept for one overflow marker, so a run of
// dropped events shows up at the agent as exactly one "events lost" error.
//
// The agent queue's lock and the trace thread's wake-up are created once and
// live for the rest of the process; destruction only marks the queue gone. A
// tracing thread racing the host's close therefore never touches released
// memory.
#include "QTX_internal.h"
#include "QTX_os.h"
#include "QTX_protocol.h"

#include <pthread.h>
#include <string.h>

#include <atomic>

extern "C" {

int QTX_queueConstruct(QTX_Queue* queue, int capacity) {
  if (!queue || capacity <= 0) return QTX_EINVAL;
  QTX_MsgBlock** items =
      static_cast<QTX_MsgBlock**>(QTX_heapalloc(static_cast<unsigned>(capacity) * sizeof(void*)));
  if (!items) return QTX_ENOMEM;
  queue->count = 0;
  queue->capacity = capacity;
  queue->items = items;
  queue->head = 0;
  queue->tail = 0;
  return 1;
}

int QTX_queueDestruct(QTX_Queue* queue) {
  if (!queue || !queue->items) return QTX_EINVAL;
  while (queue->count > 0) {
    QTX_heapfree(queue->items[queue->head]);
    queue->head = (queue->head + 1) % queue->capacity;
    --queue->count;
  }
  QTX_heapfree(queue->items);
  queue->items = nullptr;
  queue->capacity = 0;
  queue->head = queue->tail = 0;
  return 1;
}

int QTX_queuePush(QTX_Queue* queue, QTX_MsgBlock* block) {
  if (!queue || !queue->items) return QTX_EINVAL;
  if (queue->count >= queue->capacity) return QTX_EFULL;
  queue->items[queue->tail] = block;
  queue->tail = (queue->tail + 1) % queue->capacity;
  ++queue->count;
  return 1;
}

int QTX_queuePop(QTX_Queue* queue, QTX_MsgBlock** block) {
  if (!queue || !queue->items) return QTX_EINVAL;
  if (queue->count == 0) return QTX_EEMPTY;
  *block = queue->items[queue->head];
  queue->head = (queue->head + 1) % queue->capacity;
  --queue->count;
  return 1;
}

int QTX_queuePushData(QTX_Queue* queue, const void* data, int length) {
  if (length < 0 || length > QTX_BLOCK_DATA) return QTX_EINVAL;
  QTX_MsgBlock* block = static_cast<QTX_MsgBlock*>(QTX_heapalloc(sizeof(QTX_MsgBlock)));
  if (!block) return QTX_ENOMEM;
  block->length = static_cast<uint32_t>(length);
  if (length > 0) memcpy(block->data, data, static_cast<size_t>(length));
  const int rc = QTX_queuePush(queue, block);
  if (rc != 1) QTX_heapfree(block);
  return rc;
}

int QTX_queueSize(const QTX_Queue* queue) { return queue && queue->items ? queue->count : 0; }
int QTX_queueMaxSize(const QTX_Queue* queue) { return queue && queue->items ? queue->capacity : 0; }

}  // extern "C"

namespace {

// The agent queue's state. Everything below is guarded by `mutex`.
//
// Blocks of popped messages go to a free list and are reused by the next
// pushes; new blocks are allocated only while the free list is empty, so the
// blocks in existence never outnumber the largest number of messages queued
// at once (at most the capacity). The free list is released with the queue.
//
// The trace thread waits in two stages when it finds the queue empty. It
// first naps for a short while without asking to be woken, so a producer
// that traces steadily pays no wake-up per event; a producer wakes a napping
// consumer only once the queue is half full. When a nap ends with the queue
// still empty, the trace thread sleeps until a producer wakes it: an idle
// process keeps its trace thread asleep.
struct AgentQueue {
  pthread_mutex_t mutex;
  pthread_cond_t ready;  // the consumer waits on it
  QTX_Queue ring = {0, 0, nullptr, 0, 0};
  bool alive = false;
  QTX_MsgBlock* freeBlocks = nullptr;  // linked through the first bytes of data
  enum Wait { kAwake, kNapping, kSleeping } wait = kAwake;
  int napWakeCount = 1;  // queued messages at which a napping consumer is woken
  // The trace thread popped a message and has not yet reported it written:
  // the queue turns empty when the last message is popped, before it is written.
  // Set under the lock, cleared without it. On a cache line of its own: the
  // trace thread clears it after every write, which would otherwise take the
  // line of the lock and the ring away from the tracing threads each time.
  alignas(64) std::atomic<bool> inFlight{false};
  bool ok = false;

  AgentQueue() {
    const bool okm = qtx::osMutexInitFast(&mutex) == 0;
    ok = okm && qtx::osCondInitMonotonic(&ready) == 0;
  }
};

// Created once, on first use from any thread, and never destroyed: a tracing
// thread racing the host's close never touches released memory.
AgentQueue& aq() {
  static AgentQueue* const q = new AgentQueue;
  return *q;
}

// How long the trace thread naps on an empty queue before it sleeps.
constexpr long kNapNs = 1000000;  // 1 ms

QTX_MsgBlock* nextFree(const QTX_MsgBlock* block) {
  QTX_MsgBlock* next;
  memcpy(&next, block->data, sizeof next);
  return next;
}

void releaseFreeBlocks(AgentQueue& q) {
  while (q.freeBlocks) {
    QTX_MsgBlock* next = nextFree(q.freeBlocks);
    QTX_heapfree(q.freeBlocks);
    q.freeBlocks = next;
  }
}

// A block for the next message: a reused one, else a new allocation.
QTX_MsgBlock* takeBlock(AgentQueue& q) {
  QTX_MsgBlock* block = q.freeBlocks;
  if (block) {
    q.freeBlocks = nextFree(block);
    return block;
  }
  return static_cast<QTX_MsgBlock*>(QTX_heapalloc(sizeof(QTX_MsgBlock)));
}

void giveBlock(AgentQueue& q, QTX_MsgBlock* block) {
  memcpy(block->data, &q.freeBlocks, sizeof q.freeBlocks);
  q.freeBlocks = block;
}

// Copies the message into a block and queues it: 1, or -4 without memory.
int pushMessage(AgentQueue& q, const void* message, int length) {
  QTX_MsgBlock* block = takeBlock(q);
  if (!block) return QTX_ENOMEM;
  block->length = static_cast<uint32_t>(length);
  if (length > 0) memcpy(block->data, message, static_cast<size_t>(length));
  if (QTX_queuePush(&q.ring, block) != 1) {
    giveBlock(q, block);
    return QTX_ENOMEM;
  }
  return 1;
}

// After a push, under the lock: whether the consumer must be signalled.
bool consumerNeedsWake(AgentQueue& q) {
  if (q.wait == AgentQueue::kSleeping ||
      (q.wait == AgentQueue::kNapping && q.ring.count >= q.napWakeCount)) {
    q.wait = AgentQueue::kAwake;  // one signal is enough
    return true;
  }
  return false;
}

// Under the lock: pops the oldest message into the buffer (cut to its
// size, -5). -12 when the queue is empty.
int popInto(AgentQueue& q, void* buffer, int bufferSize, int* length) {
  QTX_MsgBlock* block = nullptr;
  if (QTX_queuePop(&q.ring, &block) != 1) return QTX_EEMPTY;
  int n = static_cast<int>(block->length);
  int rc = 1;
  if (n > bufferSize) {
    n = bufferSize;
    rc = QTX_ECUT;
  }
  memcpy(buffer, block->data, static_cast<size_t>(n));
  *length = n;
  giveBlock(q, block);
  q.inFlight.store(true, std::memory_order_relaxed);
  return rc;
}

// The overflow marker: error message of type 11, tag 0, code -9.
const unsigned char kOverflowMarker[7] = {(QTX_MSG_TRACE << 3) | QTX_KIND_ERROR, 5, 0,
                                          0xFF, 0xFF, 0xFF, 0xF7};

}  // namespace

extern "C" {

int QTX_agentQueueConstruct(int capacity) {
  AgentQueue& q = aq();
  if (!q.ok) return QTX_ESEM;
  qtx::ScopedLock lock(&q.mutex);
  int rc = QTX_EINVAL;
  if (!q.alive) {
    rc = QTX_queueConstruct(&q.ring, capacity);
    if (rc == 1) {
      q.alive = true;
      q.inFlight.store(false);
      q.wait = AgentQueue::kAwake;
      q.napWakeCount = capacity / 2 > 0 ? capacity / 2 : 1;
    }
  }
  return rc;
}

int QTX_agentQueueDestruct(void) {
  AgentQueue& q = aq();
  if (!q.ok) return QTX_ESEM;
  qtx::ScopedLock lock(&q.mutex);
  if (!q.alive) return QTX_ESEM;
  q.alive = false;
  q.inFlight.store(false);
  const int rc = QTX_queueDestruct(&q.ring);
  releaseFreeBlocks(q);
  lock.unlock();
  // Wake a waiting consumer: it finds the queue gone.
  pthread_cond_broadcast(&q.ready);
  return rc;
}

int QTX_agentQueuePush(const void* message, int length) {
  // A negative length is no message either: it would be copied as a huge one.
  if (length < 0 || length > QTX_AGENT_MSG_MAX) return QTX_ETOOLONG;
  AgentQueue& q = aq();
  if (!q.ok) return QTX_ESEM;
  qtx::ScopedLock lock(&q.mutex);
  if (!q.alive) return QTX_ESEM;
  int rc;
  if (q.ring.count < q.ring.capacity - 1) {
    rc = pushMessage(q, message, length);
  } else {
    // The last slot is the overflow marker's; one marker per run of drops.
    // With capacity 1 the marker is the only message and wakes the consumer
    // like any other.
    if (q.ring.count < q.ring.capacity)
      pushMessage(q, kOverflowMarker, static_cast<int>(sizeof kOverflowMarker));
    rc = 0;
  }
  const bool wake = q.ring.count > 0 && consumerNeedsWake(q);
  lock.unlock();
  if (wake) pthread_cond_signal(&q.ready);
  // The trace thread drains this queue beside the rings.
  if (rc == 1) qtx::ringsWake();
  return rc;
}

int QTX_agentQueuePop(void* buffer, int bufferSize, int* length) {
  AgentQueue& q = aq();
  if (!q.ok) return QTX_ESEM;
  qtx::ScopedLock lock(&q.mutex);
  bool napped = false;
  while (q.alive && q.ring.count == 0) {
    if (!napped) {
      q.wait = AgentQueue::kNapping;
      qtx::osCondWaitNs(&q.ready, &q.mutex, kNapNs);
      napped = true;
    } else {
      q.wait = AgentQueue::kSleeping;
      pthread_cond_wait(&q.ready, &q.mutex);
    }
    q.wait = AgentQueue::kAwake;
  }
  if (!q.alive) return QTX_ESEM;
  const int rc = popInto(q, buffer, bufferSize, length);
  return rc == QTX_EEMPTY ? QTX_EMSG : rc;
}

int QTX_agentQueueSize(void) {
  const uint64_t pending = static_cast<uint64_t>(qtx::agentQueueCount()) + qtx::ringsPending();
  return pending > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(pending);
}

}  // extern "C"

namespace qtx {

namespace {
std::atomic<unsigned int> s_writtenCount{0};
}

int agentQueueCount() {
  AgentQueue& q = aq();
  if (!q.ok) return 0;
  qtx::ScopedLock lock(&q.mutex);
  return q.alive ? q.ring.count : 0;
}

int agentQueueTryPop(void* buffer, int bufferSize, int* length) {
  AgentQueue& q = aq();
  if (!q.ok) return QTX_ESEM;
  qtx::ScopedLock lock(&q.mutex);
  if (!q.alive) return QTX_ESEM;
  return popInto(q, buffer, bufferSize, length);
}

void agentQueueWritten() {
  s_writtenCount.fetch_add(1, std::memory_order_relaxed);
  aq().inFlight.store(false, std::memory_order_release);
}

unsigned int agentQueueWrittenCount() { return s_writtenCount.load(std::memory_order_relaxed); }

int agentQueueUnwritten() {
  AgentQueue& q = aq();
  qtx::ScopedLock lock(&q.mutex);
  return (q.alive ? q.ring.count : 0) + (q.inFlight.load(std::memory_order_acquire) ? 1 : 0);
}

}  // namespace qtx
