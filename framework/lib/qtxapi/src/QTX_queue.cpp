// The bounded ring of message blocks and the agent queue built on it.
//
// The agent queue carries events from every tracing thread to the trace
// thread. Its last slot is kept for one overflow marker, so a run of
// dropped events shows up at the agent as exactly one "events lost" error.
//
// The queue's two semaphores are created once and live for the rest of the
// process; destruction only marks the queue gone. A tracing thread racing
// the host's close therefore never touches released memory.
#include "QTX_internal.h"
#include "QTX_os.h"
#include "QTX_protocol.h"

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

QTX_Queue s_queue = {0, 0, nullptr, 0, 0};
bool s_bQueueAlive = false;
// Messages pushed and not yet written by the trace thread: the queue turns
// empty when the last message is popped, before it has been written.
std::atomic<int> s_unwritten{0};

struct QueueSems {
  QTX_Sem* guard;  // guards s_queue and s_bQueueAlive
  QTX_Sem* empty;  // the trace thread waits on it
  QueueSems() : guard(QTX_semCreate()), empty(QTX_semCreate()) {
    if (empty) QTX_semTake(empty);  // starts at 0
  }
};
const QueueSems& sems() {
  static const QueueSems s;  // created once, on first use from any thread
  return s;
}
#define s_semQueueSem (sems().guard)
#define s_semQueueEmpty (sems().empty)

// The overflow marker: error message of type 11, tag 0, code -9.
const unsigned char kOverflowMarker[7] = {(QTX_MSG_TRACE << 3) | QTX_KIND_ERROR, 5, 0,
                                          0xFF, 0xFF, 0xFF, 0xF7};

}  // namespace

extern "C" {

int QTX_agentQueueConstruct(int capacity) {
  if (!s_semQueueEmpty) return QTX_ESEM;
  int rc = QTX_semTake(s_semQueueSem);
  if (rc != 1) return rc;
  if (s_bQueueAlive) {
    QTX_semGive(s_semQueueSem);
    return QTX_EINVAL;
  }
  rc = QTX_queueConstruct(&s_queue, capacity);
  if (rc == 1) {
    qtx::semReset(s_semQueueEmpty, 0);
    s_unwritten.store(0);
    s_bQueueAlive = true;
  }
  QTX_semGive(s_semQueueSem);
  return rc;
}

int QTX_agentQueueDestruct(void) {
  int rc = QTX_semTake(s_semQueueSem);
  if (rc != 1) return rc;
  if (!s_bQueueAlive) {
    QTX_semGive(s_semQueueSem);
    return QTX_ESEM;
  }
  s_bQueueAlive = false;
  s_unwritten.store(0);
  rc = QTX_queueDestruct(&s_queue);
  QTX_semGive(s_semQueueSem);
  // Wake a waiting consumer: it finds the queue gone.
  QTX_semGive(s_semQueueEmpty);
  return rc;
}

int QTX_agentQueuePush(const void* message, int length) {
  if (length > QTX_AGENT_MSG_MAX) return QTX_ETOOLONG;
  int rc = QTX_semTake(s_semQueueSem);
  if (rc != 1) return rc;
  if (!s_bQueueAlive) {
    QTX_semGive(s_semQueueSem);
    return QTX_ESEM;
  }
  const bool wasEmpty = s_queue.count == 0;
  if (s_queue.count < s_queue.capacity - 1) {
    rc = QTX_queuePushData(&s_queue, message, length) == 1 ? 1 : QTX_ENOMEM;
    if (rc == 1) s_unwritten.fetch_add(1);
    if (rc == 1 && wasEmpty) QTX_semGive(s_semQueueEmpty);
  } else {
    if (s_queue.count < s_queue.capacity &&
        QTX_queuePushData(&s_queue, kOverflowMarker, sizeof kOverflowMarker) == 1) {
      s_unwritten.fetch_add(1);
      // Capacity 1: the marker is the only message, so the consumer must
      // learn of it too.
      if (wasEmpty) QTX_semGive(s_semQueueEmpty);
    }
    rc = 0;
  }
  QTX_semGive(s_semQueueSem);
  return rc;
}

int QTX_agentQueuePop(void* buffer, int bufferSize, int* length) {
  int rc = QTX_semTake(s_semQueueEmpty);
  if (rc != 1) return rc;
  rc = QTX_semTake(s_semQueueSem);
  if (rc != 1) return rc;
  if (!s_bQueueAlive) {
    // Keep later pops from waiting on a queue that is gone.
    QTX_semGive(s_semQueueEmpty);
    QTX_semGive(s_semQueueSem);
    return QTX_ESEM;
  }
  QTX_MsgBlock* block = nullptr;
  rc = QTX_queuePop(&s_queue, &block);
  if (rc != 1) {
    rc = QTX_EMSG;
  } else {
    int n = static_cast<int>(block->length);
    rc = 1;
    if (n > bufferSize) {
      n = bufferSize;
      rc = QTX_ECUT;
    }
    memcpy(buffer, block->data, static_cast<size_t>(n));
    *length = n;
    QTX_heapfree(block);
  }
  if (s_queue.count > 0) QTX_semGive(s_semQueueEmpty);
  QTX_semGive(s_semQueueSem);
  return rc;
}

int QTX_agentQueueSize(void) {
  if (QTX_semTake(s_semQueueSem) != 1) return 0;
  const int n = s_bQueueAlive ? s_queue.count : 0;
  QTX_semGive(s_semQueueSem);
  return n;
}

}  // extern "C"

namespace qtx {

void agentQueueWritten() {
  if (s_unwritten.fetch_sub(1) <= 0) s_unwritten.fetch_add(1);
}
int agentQueueUnwritten() { return s_unwritten.load(); }

}  // namespace qtx
