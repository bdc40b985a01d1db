// The per-thread rings between the tracing threads and the trace thread.
//
// Every thread that traces gets a ring of its own at its first event
// (QTX_ThreadRing.h) and releases it when it ends: it marks the ring gone,
// and the trace thread sends what is left, reports its drops and frees it.
// Only the trace thread (or the closing host once the trace thread has
// ended) consumes and frees rings, so a thread ending while the trace thread
// drains its ring touches nothing that is freed.
//
// The trace thread drains every ring and the agent queue into one vector of
// spans and sends them with as few writes as the channel takes. An event
// that finds its ring full is dropped and counted per ring; the trace thread
// reports the count as a warning of the client's own scope
// "QtxApi_TraceClient" with the ring owner's thread id and the text
// "N events dropped", once the count is not yet reported and the channel
// takes it. Events that were in a ring when the channel failed or the client
// closed are counted the same way and reported after the next open.
//
// Waiting: with nothing to send the trace thread naps 1 ms without asking to
// be woken; a tracing thread wakes a napping trace thread only when its ring
// is half full. After a nap without work it sleeps until a tracing thread
// wakes it, at most 100 ms. The tracing thread tests the sleep with one plain
// load (no fence on the fast path); an event that races the trace thread's
// falling asleep waits for the end of that sleep.
#include "QTX_CppScopeEntry.h"
#include "QTX_ThreadRing.h"
#include "QTX_internal.h"
#include "QTX_os.h"
#include "QTX_protocol.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

namespace qtx {
namespace {

// Rings registered at once; a thread beyond finds no ring and its events
// are counted as dropped under thread id 0.
constexpr int kMaxRings = 256;
// Ring sizes: 64 bytes per message of the host's queue capacity, rounded up
// to a power of two, between 16 KiB and 256 KiB.
constexpr uint32_t kMinRingBytes = 16 * 1024;
constexpr uint32_t kMaxRingBytes = 256 * 1024;
// Spans handed to one write.
constexpr int kMaxIov = kMaxSpans;
// Agent-queue messages taken per round.
constexpr int kQueueBatch = 16;
constexpr long kNapNs = 1000000;          // 1 ms
constexpr long kSleepNs = 100000000;      // 100 ms
constexpr uint32_t kExitStallMs = 500;

enum ConsumerState { kAwake, kNapping, kSleeping };

struct RingSet {
  pthread_mutex_t listLock;  // the list and its count
  ThreadRing* rings = nullptr;
  int count = 0;
  pthread_mutex_t wakeLock;
  pthread_cond_t wake;
  std::atomic<int> state{kAwake};
  std::atomic<bool> accepting{false};
  std::atomic<uint32_t> ringBytes{kMinRingBytes};
  std::atomic<uint64_t> ringless{0};  // events of threads that found no ring
  uint64_t ringlessReported = 0;      // consumer only
  std::atomic<bool> consumerActive{false};
  pthread_key_t endKey;
  bool ok = false;

  RingSet() {
    ok = osMutexInitFast(&listLock) == 0 && osMutexInitFast(&wakeLock) == 0 &&
         osCondInitMonotonic(&wake) == 0 && osThreadEndHookCreate(&endKey, ownerEnds) == 0;
  }
  static void ownerEnds(void* ring);
};

__attribute__((tls_model("initial-exec"))) thread_local ThreadRing* t_ring = nullptr;

void atForkPrepare();
void atForkParent();
void atForkChild();

// Created on first use and never destroyed: a thread ending during the
// process's exit still finds it.
RingSet& rs() {
  static RingSet* const s = [] {
    RingSet* set = new RingSet;
    osAtFork(atForkPrepare, atForkParent, atForkChild);
    return set;
  }();
  return *s;
}

void RingSet::ownerEnds(void* ring) {
  t_ring = nullptr;
  static_cast<ThreadRing*>(ring)->markGone();
}

// The client's own scope, registered at the first open (a process that
// never opens the client keeps its registry as it built it).
tagQTX_ScopeEntry* clientScope() {
  static QTX_CppScopeEntry* const scope = new QTX_CppScopeEntry("QtxApi_TraceClient", 0x30);
  return scope;
}

void wakeConsumer(RingSet& s) {
  ScopedLock lock(&s.wakeLock);
  if (s.state.load(std::memory_order_relaxed) != kAwake) {
    s.state.store(kAwake, std::memory_order_relaxed);
    pthread_cond_signal(&s.wake);
  }
}

__attribute__((noinline)) ThreadRing* registerRing(RingSet& s) {
  if (!s.ok) return nullptr;
  ThreadRing* ring = nullptr;
  {
    ScopedLock lock(&s.listLock);
    if (s.count >= kMaxRings) return nullptr;
    ring = ThreadRing::create(s.ringBytes.load(std::memory_order_relaxed),
                              static_cast<uint32_t>(QTX_threadGetCurrentID()));
    if (!ring) return nullptr;
    ring->next = s.rings;
    s.rings = ring;
    ++s.count;
  }
  osThreadEndHookArm(s.endKey, ring);  // replaces an old ring's hook
  t_ring = ring;
  return ring;
}

bool hasWork(RingSet& s) {
  if (agentQueueCount() > 0) return true;
  if (s.ringless.load(std::memory_order_relaxed) != s.ringlessReported) return true;
  ScopedLock lock(&s.listLock);
  for (ThreadRing* r = s.rings; r; r = r->next)
    if (!r->empty() || r->unreported() != 0 || r->gone()) return true;
  return false;
}

// Composes the drop report into 'out' (at least 64 bytes): its length.
int composeDropReport(unsigned char* out, uint32_t thread, uint64_t count) {
  char text[48];
  snprintf(text, sizeof text, "%llu events dropped", static_cast<unsigned long long>(count));
  const uint32_t timestamp = QTX_getSysClk() - __atomic_load_n(&guiStartTime, __ATOMIC_RELAXED);
  return composeTraceEvt(out, clientScope()->uiId, thread, timestamp, QTX_LVL_WARNING, text,
                         static_cast<int>(strlen(text)));
}

// The consumer's batch: static, only the trace thread uses it.
struct Batch {
  WriteSpan iov[kMaxIov];
  int iovCount = 0;
  ThreadRing* rings[kMaxRings];
  ThreadRing::Span spans[kMaxRings];
  uint64_t reports[kMaxRings];
  unsigned char reportBytes[kMaxRings + 1][64];
  int ringCount = 0;
  uint64_t ringlessReport = 0;
  unsigned char queued[kQueueBatch][QTX_BLOCK_DATA];
  int queuedCount = 0;

  void add(const void* p, size_t n) {
    if (n == 0) return;
    iov[iovCount].base = p;
    iov[iovCount].len = n;
    ++iovCount;
  }
  // Sends what the batch holds and settles the rings' accounts.
  void flush() {
    const bool sent = iovCount == 0 || agentCommWriteV(iov, iovCount) == 1;
    for (int i = 0; i < ringCount; ++i) {
      if (sent) {
        rings[i]->consumed(spans[i]);
        rings[i]->reported(reports[i]);
      } else {
        rings[i]->discard(spans[i]);
      }
    }
    if (sent) rs().ringlessReported += ringlessReport;
    if (queuedCount > 0 || ringCount > 0) agentQueueWritten();
    iovCount = ringCount = queuedCount = 0;
    ringlessReport = 0;
  }
};

Batch& batch() {
  static Batch* const b = new Batch;
  return *b;
}

// The rings to look at now, in b.rings' place; frees rings whose thread has
// ended and whose events and drops are all sent.
int collectRings(RingSet& s, ThreadRing** out) {
  ThreadRing* done = nullptr;
  int n = 0;
  {
    ScopedLock lock(&s.listLock);
    ThreadRing** link = &s.rings;
    while (ThreadRing* r = *link) {
      if (r->gone() && r->empty() && r->unreported() == 0) {
        *link = r->next;
        --s.count;
        r->next = done;
        done = r;
        continue;
      }
      out[n++] = r;
      link = &r->next;
    }
  }
  while (done) {
    ThreadRing* next = done->next;
    ThreadRing::destroy(done);
    done = next;
  }
  return n;
}

void atForkPrepare() { pthread_mutex_lock(&rs().listLock); }
void atForkParent() { pthread_mutex_unlock(&rs().listLock); }
// The child has only the forking thread. The rings are copies of the
// parent's, whose events and counts the parent sends: the child starts
// with none.
void atForkChild() {
  RingSet& s = rs();
  ThreadRing* r = s.rings;
  s.rings = nullptr;
  s.count = 0;
  pthread_mutex_unlock(&s.listLock);
  while (r) {
    ThreadRing* next = r->next;
    ThreadRing::destroy(r);
    r = next;
  }
  t_ring = nullptr;
  s.ringless.store(0);
  s.ringlessReported = 0;
  s.state.store(kAwake);
  s.consumerActive.store(false);
}

// At the process's exit: waits a bounded time for the trace thread to send
// what the rings hold (a host that does not close the client keeps its last
// events).
struct ExitFlush {
  ~ExitFlush() {
    RingSet& s = rs();
    if (!s.consumerActive.load() || !QTX_agentCommIsOpen()) return;
    unsigned int written = agentQueueWrittenCount();
    uint32_t lastProgress = QTX_getSysClk();
    while (ringsPending() > 0 && s.consumerActive.load()) {
      wakeConsumer(s);
      const unsigned int now = agentQueueWrittenCount();
      if (now != written) {
        written = now;
        lastProgress = QTX_getSysClk();
      } else if (QTX_getSysClk() - lastProgress >= kExitStallMs) {
        break;
      }
      QTX_threadSleep(1);
    }
  }
} s_exitFlush;

}  // namespace

int ringPush(const void* message, int length) {
  RingSet& s = rs();
  if (!s.accepting.load(std::memory_order_relaxed)) return QTX_ESEM;
  ThreadRing* ring = t_ring;
  if (!ring || ring->size() != s.ringBytes.load(std::memory_order_relaxed)) {
    // First event of this thread, or the client was opened again with
    // another capacity: the old ring (emptied by the close) goes to the
    // trace thread like the ring of an ended thread.
    if (ring) {
      osThreadEndHookArm(s.endKey, nullptr);
      t_ring = nullptr;
      ring->markGone();
    }
    ring = registerRing(s);
    if (!ring) {
      s.ringless.fetch_add(1, std::memory_order_relaxed);
      return QTX_ENOMEM;
    }
  }
  const bool queued = ring->push(message, static_cast<uint32_t>(length));
  // A napping trace thread looks again within 1 ms: it is woken only for a
  // ring past half full. A sleeping one is woken at once.
  const int state = s.state.load(std::memory_order_relaxed);
  if (state == kSleeping ||
      (state == kNapping && ring->usedSeenByProducer() > ring->size() / 2 && ring->usedNow() > ring->size() / 2))
    wakeConsumer(s);
  return queued ? 1 : 0;
}

void ringsOpen(int capacity) {
  RingSet& s = rs();
  uint32_t bytes = kMinRingBytes;
  const uint64_t wanted = static_cast<uint64_t>(capacity > 0 ? capacity : 1) * 64u;
  while (bytes < wanted && bytes < kMaxRingBytes) bytes *= 2;
  s.ringBytes.store(bytes);
  clientScope();
  s.accepting.store(true);
}

void ringsStopAccepting() { rs().accepting.store(false); }

void ringsConsumerActive(bool active) { rs().consumerActive.store(active); }

bool ringsDrainOnce() {
  RingSet& s = rs();
  Batch& b = batch();
  ThreadRing* rings[kMaxRings];
  const int n = collectRings(s, rings);
  bool any = false;
  for (int i = 0; i < n; ++i) {
    ThreadRing* r = rings[i];
    const ThreadRing::Span span = r->peek();
    const uint64_t unreported = r->unreported();
    if (span.messages == 0 && unreported == 0) continue;
    if (b.iovCount + 3 > kMaxIov) b.flush();
    b.add(span.part1, span.length1);
    b.add(span.part2, span.length2);
    if (unreported != 0) {
      unsigned char* report = b.reportBytes[b.ringCount];
      b.add(report, static_cast<size_t>(composeDropReport(report, r->owner(), unreported)));
    }
    b.rings[b.ringCount] = r;
    b.spans[b.ringCount] = span;
    b.reports[b.ringCount] = unreported;
    ++b.ringCount;
    any = true;
  }
  const uint64_t ringless = s.ringless.load(std::memory_order_relaxed) - s.ringlessReported;
  if (ringless != 0) {
    if (b.iovCount + 1 > kMaxIov) b.flush();
    unsigned char* report = b.reportBytes[kMaxRings];
    b.add(report, static_cast<size_t>(composeDropReport(report, 0, ringless)));
    b.ringlessReport = ringless;
    any = true;
  }
  while (b.queuedCount < kQueueBatch) {
    if (b.iovCount + 1 > kMaxIov) b.flush();
    int length = 0;
    if (agentQueueTryPop(b.queued[b.queuedCount], QTX_BLOCK_DATA, &length) != 1) break;
    b.add(b.queued[b.queuedCount], static_cast<size_t>(length));
    ++b.queuedCount;
    any = true;
  }
  b.flush();
  return any;
}

void ringsWaitForWork(const std::atomic<uint8_t>& running) {
  RingSet& s = rs();
  s.state.store(kNapping);  // sequentially consistent: pairs with the producers' fence
  if (hasWork(s) || !running.load()) {
    s.state.store(kAwake);
    return;
  }
  {
    ScopedLock lock(&s.wakeLock);
    if (s.state.load() == kNapping) osCondWaitNs(&s.wake, &s.wakeLock, kNapNs);
  }
  if (s.state.load() == kNapping) {
    s.state.store(kSleeping);
    if (!hasWork(s) && running.load()) {
      ScopedLock lock(&s.wakeLock);
      if (s.state.load() == kSleeping) osCondWaitNs(&s.wake, &s.wakeLock, kSleepNs);
    }
  }
  s.state.store(kAwake);
}

void ringsWake() {
  RingSet& s = rs();
  ScopedLock lock(&s.wakeLock);
  s.state.store(kAwake);
  pthread_cond_broadcast(&s.wake);
}

void ringsDiscardAll() {
  RingSet& s = rs();
  ThreadRing* rings[kMaxRings];
  const int n = collectRings(s, rings);
  for (int i = 0; i < n; ++i) rings[i]->discard(rings[i]->peek());
}

uint64_t ringsPending() {
  RingSet& s = rs();
  uint64_t pending = 0;
  ScopedLock lock(&s.listLock);
  for (ThreadRing* r = s.rings; r; r = r->next) pending += r->pending();
  return pending;
}

}  // namespace qtx
