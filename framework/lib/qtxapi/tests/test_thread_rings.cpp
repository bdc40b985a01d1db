// Every tracing thread's ring: bursts from several threads reach the agent in
// order per thread or are counted, drops of a full ring are reported once the
// agent reads again, and threads that come and go leave nothing behind.
#include "QTX_CppScopeEntry.h"
#include "QTX_os.h"
#include "QTX_protocol.h"
#include "TestAgent.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

using qtxtest::TestAgent;

namespace {

QTX_CppScopeEntry g_ringScope("Test_Rings", 0x3C);

uint32_t myThreadId() { return static_cast<uint32_t>(QTX_threadGetCurrentID()); }

// What reached the agent per thread id: events of the test's scope (their
// sequence numbers checked for order) and the client's drop reports.
struct Tally {
  long long received = 0;
  long long dropped = 0;
  long long lastSeq = -1;
  long long outOfOrder = 0;
  long long reports = 0;
};

// Reads the agent's side of the channel in large chunks and sorts the
// messages into tallies.
class Reader {
public:
  explicit Reader(int fd) : fd_(fd) {}
  // Reads for at most timeoutMs; false when nothing more came in that time.
  bool pump(int timeoutMs) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) <= 0) return false;
    char buf[1 << 16];
    const ssize_t r = read(fd_, buf, sizeof buf);
    if (r <= 0) return false;
    in_.append(buf, size_t(r));
    size_t at = 0;
    while (in_.size() - at >= 2 && in_.size() - at >= 2u + uint8_t(in_[at + 1])) {
      parse(reinterpret_cast<const uint8_t*>(in_.data()) + at);
      at += 2 + uint8_t(in_[at + 1]);
    }
    in_.erase(0, at);
    return true;
  }
  std::map<uint32_t, Tally> tallies;
  long long malformed = 0;

private:
  static uint32_t u32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
  void parse(const uint8_t* m) {
    if (m[0] != ((QTX_MSG_TRACE << 3) | QTX_KIND_EVENT)) return;
    const uint32_t scope = u32(m + 2);
    Tally& t = tallies[u32(m + 6)];
    const std::string text(reinterpret_cast<const char*>(m + 15));
    if (scope == g_ringScope.uiId) {
      const long long seq = std::stoll(text);
      if (seq <= t.lastSeq) ++t.outOfOrder;
      t.lastSeq = seq;
      ++t.received;
      return;
    }
    const tagQTX_ScopeEntry* own = QTX_findEntry(scope);
    unsigned long long n = 0;
    char tail[32] = {};
    if (own && std::string(own->pszName) == "QtxApi_TraceClient" && m[14] == QTX_LVL_WARNING &&
        std::sscanf(text.c_str(), "%llu events dropped%31s", &n, tail) == 1) {
      t.dropped += (long long)n;
      ++t.reports;
    } else {
      ++malformed;
    }
  }
  int fd_;
  std::string in_;
};

class ThreadRings : public ::testing::Test {
protected:
  void open(int capacity) {
    setenv(QTX_AGENT_DEVICE_ENV, agent.path().c_str(), 1);
    ASSERT_EQ(QTX_open("ringapp", capacity, nullptr, nullptr), 1);
    opened = true;
    conn = agent.finishRegistration();
    ASSERT_GE(conn, 0);
  }
  void TearDown() override {
    if (opened) QTX_close();
  }
  // Reads until every thread's events are accounted for (received plus
  // reported drops reach what it sent), at most 60 s.
  void readUntilAccounted(Reader& reader, const std::map<uint32_t, long long>& sent) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto accounted = [&] {
      for (const auto& s : sent) {
        const Tally& t = reader.tallies[s.first];
        if (t.received + t.dropped < s.second) return false;
      }
      return true;
    };
    while (!accounted() && std::chrono::steady_clock::now() < deadline) reader.pump(100);
  }
  TestAgent agent;
  int conn = -1;
  bool opened = false;
};

// 1,000,000 events from 4 threads at once into rings that the agent drains
// as fast as it reads: every thread's events arrive in order, and what does
// not arrive is reported as dropped, exactly.
TEST_F(ThreadRings, BurstFromFourThreadsArrivesInOrderOrIsCountedExactly) {
  open(4096);
  constexpr int kThreads = 4;
  constexpr long long kEach = 250000;
  std::vector<uint32_t> ids(kThreads);
  std::vector<long long> accepted(kThreads), refused(kThreads);
  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w)
    workers.emplace_back([&, w] {
      ids[w] = myThreadId();
      for (long long i = 0; i < kEach; ++i) {
        const int rc = QTX_trace(&g_ringScope, "%lld", i);
        (rc == 1 ? accepted[w] : refused[w])++;
      }
    });
  Reader reader(conn);
  std::thread pumping([&] {
    // Reads while the workers trace, so the channel keeps moving.
    for (int idle = 0; idle < 50;) idle = reader.pump(100) ? 0 : idle + 1;
  });
  for (std::thread& t : workers) t.join();
  pumping.join();
  std::map<uint32_t, long long> sent;
  for (int w = 0; w < kThreads; ++w) sent[ids[w]] = kEach;
  readUntilAccounted(reader, sent);
  long long totalDropped = 0;
  for (int w = 0; w < kThreads; ++w) {
    SCOPED_TRACE("thread " + std::to_string(w));
    const Tally& t = reader.tallies[ids[w]];
    EXPECT_EQ(t.outOfOrder, 0);
    EXPECT_EQ(t.received, accepted[w]);
    EXPECT_EQ(t.dropped, refused[w]);
    EXPECT_EQ(t.received + t.dropped, kEach);
    totalDropped += t.dropped;
  }
  EXPECT_EQ(reader.malformed, 0);
  std::printf("burst: %lld of %lld events dropped and reported\n", totalDropped, kThreads * kEach);
}

// An agent that reads nothing: the ring fills, further events are dropped
// and counted without the tracing thread waiting; once the agent reads
// again, the events and one report of the drops arrive.
TEST_F(ThreadRings, StalledAgentGetsTheDropCountOnceItReads) {
  open(64);
  long long accepted = 0, refused = 0;
  uint32_t id = 0;
  std::thread tracer([&] {
    id = myThreadId();
    // Until the ring and the socket are full and 100 events were refused.
    for (long long i = 0; refused < 100 && i < 100000000; ++i) {
      const int rc = QTX_trace(&g_ringScope, "%lld", i);
      if (rc == 1) {
        ++accepted;
      } else {
        ASSERT_EQ(rc, 0);
        ++refused;
        QTX_threadSleep(1);  // lets the trace thread run into the full socket
      }
    }
  });
  tracer.join();
  ASSERT_EQ(refused, 100);
  Reader reader(conn);
  readUntilAccounted(reader, {{id, accepted + refused}});
  const Tally& t = reader.tallies[id];
  EXPECT_EQ(t.received, accepted);
  EXPECT_EQ(t.dropped, refused);
  EXPECT_GE(t.reports, 1);
  EXPECT_EQ(t.outOfOrder, 0);
  EXPECT_EQ(reader.malformed, 0);
}

// 1,000 threads that trace a few events and end, 8 at a time: every event
// arrives or is counted, and the rings of ended threads are released (the
// client reports nothing pending once the agent has everything).
TEST_F(ThreadRings, ThreadChurnLeavesNothingBehind) {
  open(64);
  constexpr int kThreads = 1000, kAtOnce = 8, kEach = 5;
  std::map<uint32_t, long long> sent;
  Reader reader(conn);
  std::vector<uint32_t> ids(kAtOnce);
  for (int done = 0; done < kThreads; done += kAtOnce) {
    std::vector<std::thread> batch;
    for (int i = 0; i < kAtOnce; ++i)
      batch.emplace_back([&, i] {
        ids[i] = myThreadId();
        for (int e = 0; e < kEach; ++e) QTX_trace(&g_ringScope, "%d", e);
      });
    for (std::thread& t : batch) t.join();
    // Thread ids are reused once a thread is joined: account for this round
    // before the next starts.
    std::map<uint32_t, long long> round;
    for (uint32_t id : ids) round[id] += kEach;
    for (auto& r : round) sent[r.first] += r.second;
    // Sequence numbers restart with each thread that reuses an id.
    readUntilAccounted(reader, sent);
    for (auto& r : round) reader.tallies[r.first].lastSeq = -1;
  }
  for (const auto& s : sent) {
    const Tally& t = reader.tallies[s.first];
    EXPECT_EQ(t.received + t.dropped, s.second) << "thread " << s.first;
    EXPECT_EQ(t.outOfOrder, 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (QTX_agentQueueSize() != 0 && std::chrono::steady_clock::now() < deadline) QTX_threadSleep(5);
  EXPECT_EQ(QTX_agentQueueSize(), 0);
}

}  // namespace
