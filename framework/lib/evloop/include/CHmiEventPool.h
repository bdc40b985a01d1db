#ifndef CHMI_EVENT_POOL_H
#define CHMI_EVENT_POOL_H
// CHmiEventPool: free lists in front of the base library's allocator for the
// memory of events (CHmiEvent's operator new and delete come here).
//
// Events are small, short-lived and usually created on one unit's thread and
// released on another's. Blocks are kept by size class (16-byte steps up to
// kMaxPooled bytes; larger events go straight to the allocator):
//   - every thread keeps up to kThreadBlocks blocks per class for itself, so a
//     unit that creates and releases events (a ping and its pong) takes no
//     lock at all;
//   - a thread with too many hands kBatch of them to a process-wide depot, a
//     thread with none takes up to kBatch from it: one lock per kBatch events
//     between a producer and a consumer;
//   - the depot keeps at most kDepotBlocks per class and gives the rest back.
// Every block comes from HmiDebugAllocate and goes back through
// HmiDebugDeallocate. A thread's blocks go to the depot when the thread ends;
// events it makes or releases after that (in destructors of thread-locals, or
// of statics on the main thread at exit) take and give back their memory
// through the allocator directly. The depot is emptied when the library is
// unloaded, and trim() empties it and the calling thread's lists at any time. What the lists hold at most is
// bounded: kDepotBlocks per class plus kThreadBlocks per class and thread.
#include <cstddef>

class CHmiEventPool {
public:
    static constexpr size_t kMaxPooled = 192;
    static constexpr unsigned int kThreadBlocks = 64;
    static constexpr unsigned int kBatch = 32;
    static constexpr unsigned int kDepotBlocks = 1024;

    // A block of at least nSize bytes, or null when the allocator has none.
    static void* allocate(size_t nSize);
    // Gives back a block that allocate(nSize) returned, with the same size.
    static void release(void* p, size_t nSize);
    // Gives the blocks of the depot and of the calling thread's lists back to
    // the allocator.
    static void trim();
    // Blocks the depot holds now (all classes).
    static size_t depotBlocks();
};

#endif
