// The host's open and close, and the agent and trace threads.
//
// Open: stored levels, channel, agent queue and rings, agent thread, trace
// thread. Close: stop the agent thread procedure, let the trace thread drain
// the rings and the queue, close the channel (ends the agent thread's read and wakes a write
// the agent does not take), destroy the queue (wakes the trace thread), then
// wait about a second for both threads. The drain waits as long as the agent
// takes events, but gives up after about a second without one written: an
// agent that stops reading must not keep the process from closing.
#include "QTX_internal.h"
#include "QTX_os.h"
#include "QTX_protocol.h"


#include <atomic>

namespace {

std::atomic<uint8_t> s_bAgentThreadProcRunning{0};
std::atomic<uint8_t> s_bTraceThreadProcRunning{0};
QTX_Thread* g_tidAgent = nullptr;
QTX_Thread* g_tidTrace = nullptr;

// Start semaphores: each thread gives its own when it has started and again
// when it ends. They live for the process, so a thread that ended on its own
// (agent gone) never leaves the closing host a released semaphore to take.
struct SyncSems {
  QTX_Sem* agent = QTX_semCreate();
  QTX_Sem* trace = QTX_semCreate();
};
SyncSems& syncSems() {
  static SyncSems s;
  return s;
}

// How long close waits for the trace thread to write the next queued event.
constexpr uint32_t kDrainStallMs = 1000;

unsigned char s_headerBuf[2];      // the agent thread's header buffer

int threadPriority(const char* setting) {
  return static_cast<int>(QTX_getUIntSetting(setting, static_cast<unsigned>(qtx::osMidRoundRobinPriority())));
}

void joinEnded(QTX_Thread*& thread) {
  if (thread && !QTX_threadRunning(thread)) {
    QTX_threadJoin(thread);
    thread = nullptr;
  }
}

}  // namespace

extern "C" {

void* QTX_agentThreadProc(void* arg) {
  QTX_StorageWriteFn writeFn = reinterpret_cast<QTX_StorageWriteFn>(arg);
  QTX_agentThreadInit();
  s_bAgentThreadProcRunning.store(1);
  QTX_semGive(syncSems().agent);
  do {
    if (QTX_agentCommRead(s_headerBuf, 2) != 1) {
      if (!s_bAgentThreadProcRunning.load()) break;
      if (QTX_agentCommClose() == 1) {
        // The agent went away: the client does not reconnect.
        s_bAgentThreadProcRunning.store(0);
        break;
      }
      continue;
    }
    const unsigned char* cur = s_headerBuf;
    int remaining = 2;
    int type = 0, kind = 0, length = 0;
    QTX_readHeader(&cur, &remaining, &type, &kind, &length);
    uint8_t tag = 0;
    const int rc = QTX_handleAgentRequest(type, kind, length, &tag, writeFn);
    if (rc < 0) QTX_sendError(type, tag, rc);
  } while (s_bAgentThreadProcRunning.load());
  QTX_agentThreadExit();
  QTX_semGive(syncSems().agent);
  return nullptr;
}

void* QTX_traceThreadProc(void*) {
  QTX_agentThreadInit();
  s_bTraceThreadProcRunning.store(1);
  qtx::ringsConsumerActive(true);
  QTX_semGive(syncSems().trace);
  do {
    if (!qtx::ringsDrainOnce()) qtx::ringsWaitForWork(s_bTraceThreadProcRunning);
  } while (s_bTraceThreadProcRunning.load());
  qtx::ringsConsumerActive(false);
  QTX_agentThreadExit();
  QTX_semGive(syncSems().trace);
  return nullptr;
}

int QTX_startAgentThreadProc(QTX_StorageWriteFn writeFn) {
  if (!syncSems().agent) return QTX_ESEM;
  qtx::semReset(syncSems().agent, 0);
  g_tidAgent = QTX_threadStart("QTXagentThread", 8192, threadPriority("AppAgentPrio"),
                               QTX_agentThreadProc, reinterpret_cast<void*>(writeFn));
  return g_tidAgent ? 1 : QTX_ETHREAD;
}

int QTX_stopAgentThreadProc(void) {
  if (g_tidAgent) QTX_semTake(syncSems().agent);  // only a started thread gives it
  s_bAgentThreadProcRunning.store(0);
  return 1;
}

int QTX_startTraceThreadProc(void) {
  if (!syncSems().trace) return QTX_ESEM;
  qtx::semReset(syncSems().trace, 0);
  g_tidTrace = QTX_threadStart("QTXtraceThread", 8192, threadPriority("AppTracePrio"),
                               QTX_traceThreadProc, nullptr);
  return g_tidTrace ? 1 : QTX_ETHREAD;
}

int QTX_stopTraceThreadProc(void) {
  if (g_tidTrace) QTX_semTake(syncSems().trace);
  // Until every queued event has been written, including the one the trace
  // thread has popped and is still writing; or until no event has been
  // written for about a second (the agent stopped reading, the trace thread
  // hangs in its write): then -1, and the caller's channel close wakes it.
  unsigned int written = qtx::agentQueueWrittenCount();
  uint32_t lastProgress = QTX_getSysClk();
  int rc = 1;
  while (QTX_agentQueueSize() > 0 || qtx::agentQueueUnwritten() > 0) {
    const uint32_t now = QTX_getSysClk();
    const unsigned int nowWritten = qtx::agentQueueWrittenCount();
    if (nowWritten != written) {
      written = nowWritten;
      lastProgress = now;
    } else if (now - lastProgress >= kDrainStallMs) {
      rc = QTX_EMSG;
      break;
    }
    QTX_threadSleep(5);
  }
  s_bTraceThreadProcRunning.store(0);
  qtx::ringsWake();
  return rc;
}

int QTX_open(const char* appName, int queueCapacity, QTX_StorageReadFn readFn,
             QTX_StorageWriteFn writeFn) {
  QTX_initScopesFromStorage(readFn);
  int rc = QTX_agentCommOpen(appName, 0);
  if (rc != 1) return rc;
  rc = QTX_agentQueueConstruct(queueCapacity);
  if (rc != 1) {
    QTX_agentCommClose();
    return rc;
  }
  qtx::ringsOpen(queueCapacity);
  const bool agent = QTX_startAgentThreadProc(writeFn) == 1;
  const bool trace = agent && QTX_startTraceThreadProc() == 1;
  if (agent && trace) return 1;
  if (agent) QTX_stopAgentThreadProc();
  qtx::ringsStopAccepting();
  QTX_agentCommClose();
  QTX_agentQueueDestruct();
  for (int i = 0; i < 100 && QTX_threadRunning(g_tidAgent); ++i) QTX_threadSleep(10);
  joinEnded(g_tidAgent);
  g_tidAgent = nullptr;
  g_tidTrace = nullptr;
  return QTX_ETHREAD;
}

int QTX_close(void) {
  QTX_stopAgentThreadProc();
  // Events left unwritten when the agent stopped reading count as a thread
  // that did not end in time: -1, after everything has been torn down.
  const bool drained = QTX_stopTraceThreadProc() == 1;
  qtx::ringsStopAccepting();
  const int closeRc = QTX_agentCommClose();
  const int queueRc = QTX_agentQueueDestruct();
  QTX_threadSleep(10);
  for (int i = 0; i < 99 && (QTX_threadRunning(g_tidAgent) || QTX_threadRunning(g_tidTrace)); ++i)
    QTX_threadSleep(10);
  if (QTX_threadRunning(g_tidAgent) || QTX_threadRunning(g_tidTrace)) return QTX_EMSG;
  // Both ended: reclaim them (Linux threads must be joined).
  joinEnded(g_tidAgent);
  joinEnded(g_tidTrace);
  // The trace thread has ended: what the rings still hold will not be sent
  // on this channel. It is counted and reported after the next open.
  qtx::ringsDiscardAll();
  if (!drained) return QTX_EMSG;
  if (closeRc < 0) return closeRc;
  return queueRc;
}

}  // extern "C"
