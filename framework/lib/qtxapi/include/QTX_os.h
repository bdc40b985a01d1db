// Trace client: bounded queues, agent queue, threads and the small
// operating-system layer the trace client runs on (it links nothing else of
// the framework).
#ifndef QTX_OS_H
#define QTX_OS_H

#include "QTX_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// One queued message: a length and up to 260 message bytes.
enum { QTX_BLOCK_DATA = 260, QTX_AGENT_MSG_MAX = 256 };
typedef struct QTX_MsgBlock {
  uint32_t length;
  unsigned char data[QTX_BLOCK_DATA];
} QTX_MsgBlock;

// A ring of message-block pointers. It takes no lock of its own.
typedef struct QTX_Queue {
  int count;
  int capacity;
  QTX_MsgBlock** items;
  int head;
  int tail;
} QTX_Queue;

typedef struct QTX_Sem QTX_Sem;
typedef struct QTX_Thread QTX_Thread;
typedef void* (*QTX_ThreadFn)(void*);

// ---- ring ----
QTX_EXPORT int QTX_queueConstruct(QTX_Queue* queue, int capacity);
QTX_EXPORT int QTX_queueDestruct(QTX_Queue* queue);
QTX_EXPORT int QTX_queuePush(QTX_Queue* queue, QTX_MsgBlock* block);
QTX_EXPORT int QTX_queuePop(QTX_Queue* queue, QTX_MsgBlock** block);
QTX_EXPORT int QTX_queuePushData(QTX_Queue* queue, const void* data, int length);
QTX_EXPORT int QTX_queueSize(const QTX_Queue* queue);
QTX_EXPORT int QTX_queueMaxSize(const QTX_Queue* queue);

// ---- agent queue (locks itself) ----
QTX_EXPORT int QTX_agentQueueConstruct(int capacity);
QTX_EXPORT int QTX_agentQueueDestruct(void);
// 1 queued; 0 dropped (queue full, one overflow marker recorded); negative code.
QTX_EXPORT int QTX_agentQueuePush(const void* message, int length);
// Waits for a message. 1, -5 when cut to bufferSize, or a negative code.
QTX_EXPORT int QTX_agentQueuePop(void* buffer, int bufferSize, int* length);
// Messages currently queued (0 when the queue does not exist).
QTX_EXPORT int QTX_agentQueueSize(void);

// ---- agent and trace threads ----
QTX_EXPORT int QTX_startAgentThreadProc(QTX_StorageWriteFn writeFn);
QTX_EXPORT int QTX_stopAgentThreadProc(void);
QTX_EXPORT int QTX_startTraceThreadProc(void);
QTX_EXPORT int QTX_stopTraceThreadProc(void);
QTX_EXPORT void* QTX_traceThreadProc(void* unused);

// ---- system ----
QTX_EXPORT QTX_Thread* QTX_threadStart(const char* name, int stackSize, int priority,
                                       QTX_ThreadFn fn, void* arg);
QTX_EXPORT int QTX_threadStop(QTX_Thread* thread);
QTX_EXPORT int QTX_threadRunning(QTX_Thread* thread);
// Waits for an ended thread and releases its handle; 1, or -13 on failure.
QTX_EXPORT int QTX_threadJoin(QTX_Thread* thread);
QTX_EXPORT unsigned long QTX_threadGetCurrentID(void);
QTX_EXPORT void QTX_threadSleep(unsigned int milliseconds);
QTX_EXPORT int QTX_processGetPID(void);
// Monotonic clock in milliseconds, kept in 32 bits; 0 when unreadable.
QTX_EXPORT uint32_t QTX_getSysClk(void);
QTX_EXPORT unsigned int QTX_getUIntSetting(const char* name, unsigned int defaultValue);
// Bytes left on the calling thread's stack below the current frame.
QTX_EXPORT unsigned long QTX_stackAvail(void);
// The runtime's demangling of a C++ type or symbol name, allocated with
// malloc (the caller frees it); null when the name cannot be demangled.
QTX_EXPORT char* QTX_demangle(const char* mangled);

QTX_EXPORT QTX_Sem* QTX_semCreate(void);
QTX_EXPORT int QTX_semTake(QTX_Sem* sem);
QTX_EXPORT int QTX_semGive(QTX_Sem* sem);
QTX_EXPORT int QTX_semRelease(QTX_Sem* sem);

QTX_EXPORT void QTX_internal_setAllocators(void* (*allocFn)(unsigned int), void (*freeFn)(void*));
QTX_EXPORT void* QTX_internal_heapalloc(unsigned int size);
QTX_EXPORT void QTX_internal_heapfree(void* ptr);

#ifdef __cplusplus
}
#endif

#endif
