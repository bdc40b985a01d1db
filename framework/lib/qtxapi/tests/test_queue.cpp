// The ring, the agent queue with its overflow marker, and the threads.
#include "QTX_os.h"
#include "QTX_protocol.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Ring, ArgumentsCapacityAndOrder) {
  QTX_Queue q{};
  // A capacity of 0 and a null queue are both argument errors, as is a push to a null queue.
  EXPECT_EQ(QTX_queueConstruct(&q, 0), QTX_EINVAL);
  EXPECT_EQ(QTX_queueConstruct(nullptr, 3), QTX_EINVAL);
  EXPECT_EQ(QTX_queuePush(nullptr, nullptr), QTX_EINVAL);
  ASSERT_EQ(QTX_queueConstruct(&q, 2), 1);
  EXPECT_EQ(QTX_queueMaxSize(&q), 2);
  std::vector<uint8_t> big(261);
  // 260 bytes is the largest payload a block takes; 261 is refused with EINVAL, not EFULL.
  EXPECT_EQ(QTX_queuePushData(&q, big.data(), 261), QTX_EINVAL);
  // Three fill-and-drain rounds on two slots move the read and write positions past the end of the
  // ring, checking that order survives the wrap.
  for (int round = 0; round < 3; ++round) {  // wraps around
    ASSERT_EQ(QTX_queuePushData(&q, "a", 1), 1);
    ASSERT_EQ(QTX_queuePushData(&q, big.data(), 260), 1);
    EXPECT_EQ(QTX_queuePushData(&q, "c", 1), QTX_EFULL);
    EXPECT_EQ(QTX_queueSize(&q), 2);
    QTX_MsgBlock* b = nullptr;
    ASSERT_EQ(QTX_queuePop(&q, &b), 1);
    EXPECT_EQ(b->length, 1u);
    QTX_heapfree(b);
    ASSERT_EQ(QTX_queuePop(&q, &b), 1);
    EXPECT_EQ(b->length, 260u);
    QTX_heapfree(b);
    EXPECT_EQ(QTX_queuePop(&q, &b), QTX_EEMPTY);
  }
  ASSERT_EQ(QTX_queuePushData(&q, "left", 4), 1);
  // Destructing with a message still queued must succeed.
  EXPECT_EQ(QTX_queueDestruct(&q), 1);  // frees what is left
}

class AgentQueue : public ::testing::Test {
protected:
  void TearDown() override { QTX_agentQueueDestruct(); }
  // buf is larger than the default size so that a cut pop stays within it; ECUT is accepted
  // because the caller may ask for fewer bytes than were queued.
  std::string pop(int size = 256) {
    char buf[300];
    int length = -1;
    const int rc = QTX_agentQueuePop(buf, size, &length);
    EXPECT_TRUE(rc == 1 || rc == QTX_ECUT) << rc;
    return std::string(buf, size_t(length));
  }
};

// The overflow marker exactly as a pop returns it; its length is given explicitly because the
// bytes include a 0 that would otherwise end the string.
const std::string kMarker("\x5F\x05\x00\xFF\xFF\xFF\xF7", 7);

TEST_F(AgentQueue, NotConstructedIsASemaphoreFailure) {
  // Before construction, push and destruct report a semaphore failure.
  EXPECT_EQ(QTX_agentQueuePush("x", 1), QTX_ESEM);
  EXPECT_EQ(QTX_agentQueueDestruct(), QTX_ESEM);
  EXPECT_EQ(QTX_agentQueueConstruct(0), QTX_EINVAL);
  char buf[8];
  int n;
  ASSERT_EQ(QTX_agentQueueConstruct(4), 1);
  ASSERT_EQ(QTX_agentQueueDestruct(), 1);
  // A consumer after destruction does not wait.
  EXPECT_EQ(QTX_agentQueuePop(buf, 8, &n), QTX_ESEM);
  EXPECT_EQ(QTX_agentQueuePop(buf, 8, &n), QTX_ESEM);
}

TEST_F(AgentQueue, CapacityThreeKeepsOneMarkerPerRunOfDrops) {
  ASSERT_EQ(QTX_agentQueueConstruct(3), 1);
  EXPECT_EQ(QTX_agentQueuePush("e1", 2), 1);
  EXPECT_EQ(QTX_agentQueuePush("e2", 2), 1);
  // A push that is dropped returns 0, and the first drop of a run stores the marker in the last
  // free slot, so capacity 3 holds two events and one marker.
  EXPECT_EQ(QTX_agentQueuePush("e3", 2), 0);  // dropped, marker takes the last slot
  EXPECT_EQ(QTX_agentQueuePush("e4", 2), 0);  // dropped, no second marker
  EXPECT_EQ(QTX_agentQueueSize(), 3);
  EXPECT_EQ(pop(), "e1");
  EXPECT_EQ(pop(), "e2");
  EXPECT_EQ(pop(), kMarker);
  EXPECT_EQ(QTX_agentQueueSize(), 0);
  // Once the marker has been popped, the next drop would start a new run; here there is room, so
  // e5 is queued normally.
  EXPECT_EQ(QTX_agentQueuePush("e5", 2), 1);  // an ordinary event again
  EXPECT_EQ(pop(), "e5");
}

TEST_F(AgentQueue, CapacityOneDeliversItsMarker) {
  ASSERT_EQ(QTX_agentQueueConstruct(1), 1);
  // With one slot, the first push is dropped and the marker takes that slot.
  EXPECT_EQ(QTX_agentQueuePush("e1", 2), 0);
  EXPECT_EQ(pop(), kMarker);  // would wait forever if the consumer were not told
}

TEST_F(AgentQueue, SizeLimitsAndCutting) {
  ASSERT_EQ(QTX_agentQueueConstruct(8), 1);
  std::vector<char> m(257, 'x');
  // Only lengths 0..256 are messages; nothing else is queued.
  for (int length : {257, 1 << 20, INT_MAX, -1, -256, INT_MIN}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(QTX_agentQueuePush(m.data(), length), QTX_ETOOLONG);
    EXPECT_EQ(QTX_agentQueueSize(), 0);
  }
  EXPECT_EQ(QTX_agentQueuePush(m.data(), 0), 1);
  EXPECT_EQ(pop().size(), 0u);
  EXPECT_EQ(QTX_agentQueuePush(m.data(), 256), 1);
  EXPECT_EQ(pop().size(), 256u);
  ASSERT_EQ(QTX_agentQueuePush("abcdef", 6), 1);
  char buf[8];
  int n = 0;
  // A pop into a 4-byte buffer returns the first 4 bytes and ECUT; the rest of the message is not
  // kept.
  EXPECT_EQ(QTX_agentQueuePop(buf, 4, &n), QTX_ECUT);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
}

TEST_F(AgentQueue, ConcurrentProducersAndOneConsumer) {
  constexpr int kProducers = 4, kEach = 500;
  // 4 producers times 500 pushes into 16 slots make drops likely, so the marker path runs under
  // contention.
  ASSERT_EQ(QTX_agentQueueConstruct(16), 1);
  std::atomic<int> queued{0}, dropped{0};
  int events = 0, markers = 0;
  std::thread consumer([&] {
    char buf[256];
    int n;
    int rc;
    // The consumer counts until destruction turns its blocking pop into ESEM.
    while ((rc = QTX_agentQueuePop(buf, sizeof buf, &n)) != QTX_ESEM)
      if (rc == 1) (std::string(buf, size_t(n)) == kMarker ? markers : events)++;
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) (QTX_agentQueuePush("event", 5) == 1 ? queued : dropped)++;
    });
  for (auto& t : producers) t.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits, for at most 30 seconds, until the consumer has drained everything before destruction.
  while (QTX_agentQueueSize() > 0 && std::chrono::steady_clock::now() < deadline)
    QTX_threadSleep(1);
  ASSERT_EQ(QTX_agentQueueDestruct(), 1);  // wakes the consumer
  consumer.join();
  EXPECT_EQ(events, queued.load());
  EXPECT_EQ(queued.load() + dropped.load(), kProducers * kEach);
  // Each marker stands for at least one dropped push, and any drop yields at least one marker.
  EXPECT_LE(markers, dropped.load());
  if (dropped.load() > 0) {
    EXPECT_GE(markers, 1);
  }
}

// Allocations seen through the trace client's allocator hooks.
struct AllocCount {
  static std::atomic<int> blocks, frees;
  static std::atomic<bool> fail;
  static void* alloc(unsigned int size) {
    if (fail.load()) return nullptr;
    // Only allocations of exactly the block size are counted as blocks, which keeps the ring's
    // allocation out of that count.
    if (size == sizeof(QTX_MsgBlock)) ++blocks;
    return malloc(size);
  }
  static void release(void* p) {
    ++frees;
    free(p);
  }
};
std::atomic<int> AllocCount::blocks{0}, AllocCount::frees{0};
std::atomic<bool> AllocCount::fail{false};

TEST_F(AgentQueue, MessageBlocksAreReusedAndReleasedWithTheQueue) {
  AllocCount::blocks = 0;
  AllocCount::fail = false;
  QTX_setAllocators(AllocCount::alloc, AllocCount::release);
  ASSERT_EQ(QTX_agentQueueConstruct(8), 1);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(QTX_agentQueuePush("one", 3), 1);
    ASSERT_EQ(pop(), "one");
  }
  // 50 push and pop pairs allocate a single block, so a popped block is kept and reused by the
  // next push.
  EXPECT_EQ(AllocCount::blocks.load(), 1);  // one block, passed around
  for (int i = 0; i < 5; ++i) ASSERT_EQ(QTX_agentQueuePush("five", 4), 1);
  EXPECT_EQ(AllocCount::blocks.load(), 5);

  // Without memory, a push that has no block to reuse fails and queues nothing.
  AllocCount::fail = true;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(QTX_agentQueuePush("more", 4), QTX_ENOMEM);
  EXPECT_EQ(QTX_agentQueueSize(), 5);
  EXPECT_EQ(pop(), "five");
  // With allocation still failing, this push succeeds by taking the block the pop just freed.
  EXPECT_EQ(QTX_agentQueuePush("reused", 6), 1);  // the popped block
  AllocCount::fail = false;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pop(), "five");
  EXPECT_EQ(pop(), "reused");

  AllocCount::frees = 0;
  ASSERT_EQ(QTX_agentQueueDestruct(), 1);
  // The queue is empty here, but all five blocks it kept for reuse are freed along with the ring.
  EXPECT_EQ(AllocCount::frees.load(), 5 + 1);  // every block and the ring
  // The hooks are cleared only after destruction, so every free of this queue's blocks went
  // through release.
  QTX_setAllocators(nullptr, nullptr);
}

// A consumer that waits on an empty queue (long enough to stop napping and
// sleep) is woken by the next push, whether it queues an event or, with
// capacity 1, the overflow marker; and by destruction.
TEST_F(AgentQueue, WaitingConsumerIsWokenByOnePushOrByDestruction) {
  struct Case {
    int capacity;
    const char* push;  // nullptr: destroy the queue instead
    int rc;
    std::string expect;
  };
  const Case cases[] = {
      {1, "e1", 0, kMarker},
      {2, "e1", 1, "e1"},
      {16, "e1", 1, "e1"},
      {16, nullptr, QTX_ESEM, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    ASSERT_EQ(QTX_agentQueueConstruct(c.capacity), 1);
    std::atomic<bool> done{false};
    int rc = 0;
    std::string got;
    std::thread consumer([&] {
      char buf[256];
      int n = 0;
      rc = QTX_agentQueuePop(buf, sizeof buf, &n);
      if (rc == 1) got.assign(buf, size_t(n));
      done = true;
    });
    // The 20 ms sleep lets the consumer reach its wait before the push or destruction.
    QTX_threadSleep(20);
    if (c.push) {
      EXPECT_EQ(QTX_agentQueuePush(c.push, 2), c.rc);
    } else {
      ASSERT_EQ(QTX_agentQueueDestruct(), 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) QTX_threadSleep(1);
    EXPECT_TRUE(done.load()) << "consumer not woken";
    // Destruction releases a consumer that was never woken, so the join cannot hang.
    if (!done) QTX_agentQueueDestruct();  // release it
    consumer.join();
    // With capacity 1 the push itself returns 0, yet the consumer's pop returns 1 with the marker.
    EXPECT_EQ(rc, c.push ? 1 : QTX_ESEM);
    EXPECT_EQ(got, c.expect);
    // Leaves no queue behind for the next case to construct over; in the destroyed case this
    // second call only reports ESEM.
    QTX_agentQueueDestruct();
  }
}

TEST(Threads, StartRunJoin) {
  std::atomic<bool> release{false};
  QTX_Thread* t = QTX_threadStart(
      "QTXtest", 8192, 1,
      [](void* p) -> void* {
        auto* r = static_cast<std::atomic<bool>*>(p);
        while (!r->load()) QTX_threadSleep(1);
        return nullptr;
      },
      &release);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(QTX_threadRunning(t), 1);
  // The thread is still looping on release here, and stop is expected to return 0 for it.
  EXPECT_EQ(QTX_threadStop(t), 0);
  release = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (QTX_threadRunning(t) && std::chrono::steady_clock::now() < deadline) QTX_threadSleep(1);
  EXPECT_EQ(QTX_threadRunning(t), 0);
  // The join is made only after running has dropped to 0 or the 30-second limit has passed.
  EXPECT_EQ(QTX_threadJoin(t), 1);
  EXPECT_EQ(QTX_threadRunning(nullptr), 0);
}

TEST(Semaphores, CountAndNull) {
  QTX_Sem* s = QTX_semCreate();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(QTX_semTake(s), 1);  // created with count 1
  std::thread giver([s] { QTX_semGive(s); });
  // The first take used the initial count, so this one blocks until the other thread gives.
  EXPECT_EQ(QTX_semTake(s), 1);  // waits for the giver
  giver.join();
  EXPECT_EQ(QTX_semRelease(s), 1);
  EXPECT_EQ(QTX_semTake(nullptr), QTX_ESEM);
  EXPECT_EQ(QTX_semGive(nullptr), QTX_ESEM);
}

TEST(Clock, MonotonicMilliseconds) {
  const uint32_t a = QTX_getSysClk();
  QTX_threadSleep(20);
  const uint32_t b = QTX_getSysClk();
  EXPECT_GE(b - a, 20u);  // unsigned difference survives the 32-bit wrap
  // With no setting stored under that name, the given default 42 comes back.
  EXPECT_EQ(QTX_getUIntSetting("AppAgentPrio", 42), 42u);
  EXPECT_GT(QTX_stackAvail(), 1000u);
}

}  // namespace
