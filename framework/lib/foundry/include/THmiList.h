#ifndef THMI_LIST_H
#define THMI_LIST_H
// THmiList<T>: doubly linked list whose nodes come from a pool that grows in
// blocks of 'nBlockSize' nodes. Freed nodes return to the pool and are reused;
// the blocks are released by removeAll() on an empty pool use and by the
// destructor.
//
// Positions (HMI_POSITION) are opaque node handles, valid until the node is
// removed.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

typedef void* HMI_POSITION;

template <typename T>
class THmiList {
    struct SNode {
        SNode* pNext;
        SNode* pPrev;
        alignas(T) unsigned char data[sizeof(T)];
        T& value() { return *reinterpret_cast<T*>(data); }
    };
    struct SBlock {
        SBlock* pNext;
    };

public:
    explicit THmiList(size_t nBlockSize = 10) : m_nBlockSize(nBlockSize == 0 ? 1 : nBlockSize) {}
    THmiList(const THmiList& o) : m_nBlockSize(o.m_nBlockSize) { copyFrom(o); }
    THmiList& operator=(const THmiList& o)
    {
        if (this != &o) {
            removeAll();
            copyFrom(o);
        }
        return *this;
    }
    ~THmiList()
    {
        removeAll();
        freeBlocks();
    }

    size_t getCount() const { return m_nCount; }
    bool isEmpty() const { return m_nCount == 0; }
    size_t getBlockSize() const { return m_nBlockSize; }

    HMI_POSITION addHead(const T& v) { return insertBetween(nullptr, m_pHead, v); }
    HMI_POSITION addTail(const T& v) { return insertBetween(m_pTail, nullptr, v); }
    HMI_POSITION insertBefore(HMI_POSITION pos, const T& v)
    {
        SNode* n = static_cast<SNode*>(pos);
        return n == nullptr ? addHead(v) : insertBetween(n->pPrev, n, v);
    }
    HMI_POSITION insertAfter(HMI_POSITION pos, const T& v)
    {
        SNode* n = static_cast<SNode*>(pos);
        return n == nullptr ? addTail(v) : insertBetween(n, n->pNext, v);
    }

    // Head/tail access; only on a non-empty list.
    T& getHead() { return m_pHead->value(); }
    const T& getHead() const { return m_pHead->value(); }
    T& getTail() { return m_pTail->value(); }
    const T& getTail() const { return m_pTail->value(); }

    // Removes and returns the head/tail element; only on a non-empty list.
    T removeHead()
    {
        T v(std::move(m_pHead->value()));
        removeAt(m_pHead);
        return v;
    }
    T removeTail()
    {
        T v(std::move(m_pTail->value()));
        removeAt(m_pTail);
        return v;
    }
    void removeAt(HMI_POSITION pos)
    {
        SNode* n = static_cast<SNode*>(pos);
        if (n == nullptr) {
            return;
        }
        (n->pPrev != nullptr ? n->pPrev->pNext : m_pHead) = n->pNext;
        (n->pNext != nullptr ? n->pNext->pPrev : m_pTail) = n->pPrev;
        n->value().~T();
        n->pNext = m_pFree;
        m_pFree = n;
        --m_nCount;
    }
    void removeAll()
    {
        while (m_pHead != nullptr) {
            removeAt(m_pHead);
        }
    }
    // For a list of pointers that owns what they point to: deletes each
    // element, head to tail, and empties the list. An element's destructor
    // may look at the list; the element is off the list by then.
    void deleteAll()
    {
        static_assert(std::is_pointer<T>::value, "deleteAll is for lists of owned pointers");
        while (m_pHead != nullptr) {
            delete removeHead();
        }
    }

    // Iteration: for (HMI_POSITION p = l.getHeadPosition(); p; ) { T& v = l.getNext(p); }
    HMI_POSITION getHeadPosition() const { return m_pHead; }
    HMI_POSITION getTailPosition() const { return m_pTail; }
    T& getNext(HMI_POSITION& pos)
    {
        SNode* n = static_cast<SNode*>(pos);
        pos = n->pNext;
        return n->value();
    }
    const T& getNext(HMI_POSITION& pos) const
    {
        SNode* n = static_cast<SNode*>(pos);
        pos = n->pNext;
        return n->value();
    }
    T& getPrev(HMI_POSITION& pos)
    {
        SNode* n = static_cast<SNode*>(pos);
        pos = n->pPrev;
        return n->value();
    }
    T& getAt(HMI_POSITION pos) { return static_cast<SNode*>(pos)->value(); }
    const T& getAt(HMI_POSITION pos) const { return static_cast<SNode*>(pos)->value(); }
    // Range-for over the values, head to tail:  for (T& v : list) { ... }
    // Removing the current element while walking invalidates the iterator;
    // use removeIf for that.
    template <typename V, typename N>
    class TIterator {
    public:
        explicit TIterator(N* n) : m_pNode(n) {}
        V& operator*() const { return m_pNode->value(); }
        V* operator->() const { return &m_pNode->value(); }
        TIterator& operator++()
        {
            m_pNode = m_pNode->pNext;
            return *this;
        }
        bool operator==(const TIterator& o) const { return m_pNode == o.m_pNode; }
        bool operator!=(const TIterator& o) const { return m_pNode != o.m_pNode; }
        // The list position of the current element (for removeAt, insertBefore, ...).
        HMI_POSITION position() const { return m_pNode; }

    private:
        N* m_pNode;
    };
    typedef TIterator<T, SNode> iterator;
    typedef TIterator<const T, SNode> const_iterator;
    iterator begin() { return iterator(m_pHead); }
    iterator end() { return iterator(nullptr); }
    const_iterator begin() const { return const_iterator(m_pHead); }
    const_iterator end() const { return const_iterator(nullptr); }

    // Removes every element for which pred(value) is true, head to tail; the
    // predicate may look at (but not change) the list. Returns how many went.
    template <typename P>
    size_t removeIf(P pred)
    {
        size_t removed = 0;
        for (SNode* n = m_pHead; n != nullptr;) {
            SNode* next = n->pNext;
            if (pred(n->value())) {
                removeAt(n);
                ++removed;
            }
            n = next;
        }
        return removed;
    }

    // First position at or after 'start' holding a value equal to v, or null.
    HMI_POSITION find(const T& v, HMI_POSITION start = nullptr) const
    {
        for (SNode* n = start != nullptr ? static_cast<SNode*>(start) : m_pHead; n != nullptr; n = n->pNext) {
            if (n->value() == v) {
                return n;
            }
        }
        return nullptr;
    }

private:
    HMI_POSITION insertBetween(SNode* prev, SNode* next, const T& v)
    {
        SNode* n = allocNode();
        if (n == nullptr) {
            return nullptr;
        }
        new (n->data) T(v);
        n->pPrev = prev;
        n->pNext = next;
        (prev != nullptr ? prev->pNext : m_pHead) = n;
        (next != nullptr ? next->pPrev : m_pTail) = n;
        ++m_nCount;
        return n;
    }
    SNode* allocNode()
    {
        if (m_pFree == nullptr) {
            // One block: a header followed by m_nBlockSize nodes.
            size_t bytes = sizeof(SNode) * (m_nBlockSize + 1);
            void* raw = ::operator new(bytes, std::nothrow);
            if (raw == nullptr) {
                return nullptr;
            }
            SBlock* b = static_cast<SBlock*>(raw);
            b->pNext = m_pBlocks;
            m_pBlocks = b;
            SNode* nodes = static_cast<SNode*>(raw) + 1;
            for (size_t i = 0; i < m_nBlockSize; ++i) {
                nodes[i].pNext = m_pFree;
                m_pFree = &nodes[i];
            }
        }
        SNode* n = m_pFree;
        m_pFree = n->pNext;
        return n;
    }
    void freeBlocks()
    {
        while (m_pBlocks != nullptr) {
            SBlock* b = m_pBlocks;
            m_pBlocks = b->pNext;
            ::operator delete(static_cast<void*>(b));
        }
        m_pFree = nullptr;
    }
    void copyFrom(const THmiList& o)
    {
        for (SNode* n = o.m_pHead; n != nullptr; n = n->pNext) {
            addTail(n->value());
        }
    }

    size_t m_nBlockSize;
    size_t m_nCount = 0;
    SNode* m_pHead = nullptr;
    SNode* m_pTail = nullptr;
    SNode* m_pFree = nullptr;
    SBlock* m_pBlocks = nullptr;
};

#endif
