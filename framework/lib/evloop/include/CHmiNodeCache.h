#ifndef CHMI_NODE_CACHE_H
#define CHMI_NODE_CACHE_H
// CHmiNodeCache: released nodes of node-based containers (trees, hash
// tables) kept for reuse, one list per node size, so that a container whose
// elements come and go at a high rate (the timer source's sets) does not
// allocate per insertion. Used through THmiNodeAllocator.
//
// Not thread-safe: the containers that share a cache are changed under one
// lock. A list keeps at most kMaxKept nodes (never more than were in use at
// once); the rest, and everything at destruction, goes back to the allocator.
#include <cstddef>

class CHmiNodeCache {
public:
    static constexpr size_t kMaxKept = 65536;

    CHmiNodeCache();
    ~CHmiNodeCache();
    CHmiNodeCache(const CHmiNodeCache&) = delete;
    CHmiNodeCache& operator=(const CHmiNodeCache&) = delete;

    // A node of nSize bytes (from the list or the allocator); throws
    // std::bad_alloc as operator new does.
    void* take(size_t nSize);
    // Gives back a node that take(nSize) returned.
    void give(void* p, size_t nSize);
    // Nodes kept now (all sizes).
    size_t kept() const;

private:
    struct SList {
        size_t nSize;
        size_t nCount;
        void* pHead; // each kept node holds the next one's address
    };
    static const unsigned int kLists = 4;
    SList* listFor(size_t nSize);

    SList m_Lists[kLists];
};

#endif
