// One tracing thread's ring: a fixed-size byte ring of whole protocol
// messages with one producer (the owning thread) and one consumer (the
// trace thread).
//
// The producer copies a message behind `tail` and publishes it by moving
// `tail`; the consumer sends the bytes between `head` and `tail` and frees
// them by moving `head`. Producer and consumer fields sit on cache lines of
// their own, and the producer reads `head` only when its cached copy says
// the ring is full, so the fast path touches no line the consumer writes.
//
// A message that does not fit is dropped and counted (`dropped`, written by
// the producer only). Messages the consumer cannot deliver (the channel
// failed, the client closed) are counted in `lost`. The consumer reports
// both as one "N events dropped" event and remembers what it reported.
#ifndef QTX_THREAD_RING_H
#define QTX_THREAD_RING_H

#include <stdint.h>

#include <atomic>

namespace qtx {

class ThreadRing {
 public:
  // A ring of 'bytes' (a power of two, at least 512) for the thread 'owner';
  // null without memory. Released with destroy() by the consumer only.
  static ThreadRing* create(uint32_t bytes, uint32_t owner);
  static void destroy(ThreadRing* ring);

  // ---- producer (the owning thread) ----
  // Copies one message (at most 257 bytes) into the ring: true, or false
  // when it does not fit (the drop is counted).
  bool push(const void* message, uint32_t length) {
    const uint64_t t = m_tail.load(std::memory_order_relaxed);
    if (t + length - m_cachedHead > m_size) {
      m_cachedHead = m_head.load(std::memory_order_acquire);
      if (t + length - m_cachedHead > m_size) {
        m_dropped.store(m_dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return false;
      }
    }
    copyIn(t, message, length);
    m_tail.store(t + length, std::memory_order_release);
    m_pushed.store(m_pushed.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
  }
  // The owning thread ends: the ring is the consumer's to drain and release.
  void markGone() { m_gone.store(true, std::memory_order_release); }
  // Bytes in use as the producer last saw them (may be more than there are).
  uint32_t usedSeenByProducer() const {
    return static_cast<uint32_t>(m_tail.load(std::memory_order_relaxed) - m_cachedHead);
  }
  // Bytes in use, reading the consumer's head again.
  uint32_t usedNow() {
    m_cachedHead = m_head.load(std::memory_order_acquire);
    return static_cast<uint32_t>(m_tail.load(std::memory_order_relaxed) - m_cachedHead);
  }
  uint32_t size() const { return m_size; }

  // ---- consumer (the trace thread, or the closing host once it has ended) ----
  // The whole messages waiting, as at most two spans of the ring.
  struct Span {
    const unsigned char* part1;
    uint32_t length1;
    const unsigned char* part2;
    uint32_t length2;
    uint64_t end;       // the new head once sent
    uint32_t messages;  // whole messages in the spans
  };
  Span peek() const;
  // The span was sent: frees its bytes.
  void consumed(const Span& span);
  // The span cannot be delivered: frees its bytes and counts its messages lost.
  void discard(const Span& span);
  // Events dropped or lost and not yet reported.
  uint64_t unreported() const {
    return m_dropped.load(std::memory_order_relaxed) + m_lost - m_reported;
  }
  void reported(uint64_t count) { m_reported += count; }
  bool gone() const { return m_gone.load(std::memory_order_acquire); }
  bool empty() const { return m_head.load(std::memory_order_relaxed) == m_tail.load(std::memory_order_acquire); }
  uint32_t owner() const { return m_owner; }

  // ---- any thread ----
  // Messages accepted and not yet consumed.
  uint64_t pending() const {
    const uint64_t popped = m_popped.load(std::memory_order_acquire);
    return m_pushed.load(std::memory_order_acquire) - popped;
  }

  ThreadRing* next = nullptr;  // the ring set's list; guarded by its lock

 private:
  ThreadRing(unsigned char* data, uint32_t size, uint32_t owner)
      : m_data(data), m_size(size), m_mask(size - 1), m_owner(owner) {}
  void copyIn(uint64_t at, const void* message, uint32_t length);

  // Read-only after construction.
  unsigned char* const m_data;
  const uint32_t m_size;
  const uint32_t m_mask;
  const uint32_t m_owner;
  std::atomic<bool> m_gone{false};
  // The producer's line.
  alignas(64) std::atomic<uint64_t> m_tail{0};
  std::atomic<uint64_t> m_pushed{0};
  std::atomic<uint64_t> m_dropped{0};
  uint64_t m_cachedHead = 0;
  // The consumer's line.
  alignas(64) std::atomic<uint64_t> m_head{0};
  std::atomic<uint64_t> m_popped{0};
  uint64_t m_lost = 0;
  uint64_t m_reported = 0;
};

}  // namespace qtx

#endif
