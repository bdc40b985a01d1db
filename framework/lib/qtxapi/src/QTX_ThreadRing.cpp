// One tracing thread's ring (see QTX_ThreadRing.h).
#include "QTX_ThreadRing.h"

#include "QTX_api.h"

#include <string.h>

#include <new>

namespace qtx {

ThreadRing* ThreadRing::create(uint32_t bytes, uint32_t owner) {
  // The object and its byte storage are two separate allocations, and the ring is then built by
  // placement new in the first.
  void* self = QTX_heapalloc(sizeof(ThreadRing));
  unsigned char* data = static_cast<unsigned char*>(QTX_heapalloc(bytes));
  if (!self || !data) {
    QTX_heapfree(self);
    QTX_heapfree(data);
    return nullptr;
  }
  return new (self) ThreadRing(data, bytes, owner);
}

void ThreadRing::destroy(ThreadRing* ring) {
  if (!ring) return;
  // The data pointer is saved before the destructor runs, because both blocks are freed only after
  // it.
  unsigned char* data = ring->m_data;
  ring->~ThreadRing();
  QTX_heapfree(ring);
  QTX_heapfree(data);
}

void ThreadRing::copyIn(uint64_t at, const void* message, uint32_t length) {
  // Positions are unmasked 64-bit counters, and the mask maps them into the ring. With size 512
  // and position 1000 the offset is 488, so a 30-byte message puts 24 bytes at the end and 6 at
  // the start.
  const uint32_t from = static_cast<uint32_t>(at) & m_mask;
  const uint32_t first = length < m_size - from ? length : m_size - from;
  memcpy(m_data + from, message, first);
  if (first < length) memcpy(m_data, static_cast<const unsigned char*>(message) + first, length - first);
}

ThreadRing::Span ThreadRing::peek() const {
  // Head is the consumer's own field, so a relaxed load is enough. The acquire on tail makes the
  // bytes the producer copied before publishing visible here.
  const uint64_t h = m_head.load(std::memory_order_relaxed);
  const uint64_t t = m_tail.load(std::memory_order_acquire);
  // Every published byte belongs to a whole message: walk their headers to
  // count them (byte 1 of each is its payload length).
  uint32_t messages = 0;
  for (uint64_t at = h; at < t; at += 2u + m_data[static_cast<uint32_t>(at + 1) & m_mask]) ++messages;
  Span s{};
  const uint32_t from = static_cast<uint32_t>(h) & m_mask;
  // n counts every published byte. It is split at the ring's end, and part2 holds the wrapped
  // rest, which is zero when nothing wraps.
  const uint32_t n = static_cast<uint32_t>(t - h);
  s.part1 = m_data + from;
  s.length1 = n < m_size - from ? n : m_size - from;
  s.part2 = m_data;
  s.length2 = n - s.length1;
  s.end = t;
  s.messages = messages;
  return s;
}

void ThreadRing::consumed(const Span& span) {
  // The release on head means the producer, which acquires head only when its cached copy says the
  // ring is full, reuses these bytes only after they were read.
  m_head.store(span.end, std::memory_order_release);
  // Only the consumer writes m_popped, so a plain load, add and store needs no atomic
  // read-modify-write.
  m_popped.store(m_popped.load(std::memory_order_relaxed) + span.messages, std::memory_order_release);
}

void ThreadRing::discard(const Span& span) {
  m_lost += span.messages;
  consumed(span);
}

}  // namespace qtx
