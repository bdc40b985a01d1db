/*
 * Keeps freed blocks of a few sizes for reuse instead of returning them to the heap. Each list
 * serves one size, claimed by the first request of that size. A list links its blocks through
 * their first pointer-sized bytes, so blocks smaller than a pointer are never cached. A list keeps
 * at most kMaxKept blocks; beyond that, and for sizes that arrive after all lists are claimed,
 * memory goes straight to the heap.
 */
#include "CHmiNodeCache.h"

#include <cstring>
#include <new>

CHmiNodeCache::CHmiNodeCache()
{
    for (SList& list : m_Lists) {
        list.nSize = 0;
        list.nCount = 0;
        list.pHead = nullptr;
    }
}

CHmiNodeCache::~CHmiNodeCache()
{
    for (SList& list : m_Lists) {
        while (list.pHead != nullptr) {
            void* p = list.pHead;
            // Reads the next link out of the block before the block is freed.
            memcpy(&list.pHead, p, sizeof(void*));
            ::operator delete(p);
        }
        list.nCount = 0;
    }
}

CHmiNodeCache::SList* CHmiNodeCache::listFor(size_t nSize)
{
    for (SList& list : m_Lists) {
        if (list.nSize == nSize) {
            return &list;
        }
        if (list.nSize == 0) {
            list.nSize = nSize; // the first node of this size
            return &list;
        }
    }
    return nullptr; // more sizes than lists: not cached
}

void* CHmiNodeCache::take(size_t nSize)
{
    SList* pList = nSize >= sizeof(void*) ? listFor(nSize) : nullptr;
    if (pList != nullptr && pList->pHead != nullptr) {
        void* p = pList->pHead;
        memcpy(&pList->pHead, p, sizeof(void*));
        --pList->nCount;
        return p;
    }
    return ::operator new(nSize);
}

void CHmiNodeCache::give(void* p, size_t nSize)
{
    if (p == nullptr) {
        return;
    }
    SList* pList = nSize >= sizeof(void*) ? listFor(nSize) : nullptr;
    if (pList == nullptr || pList->nCount >= kMaxKept) {
        ::operator delete(p);
        return;
    }
    memcpy(p, &pList->pHead, sizeof(void*));
    pList->pHead = p;
    ++pList->nCount;
}

size_t CHmiNodeCache::kept() const
{
    size_t n = 0;
    for (const SList& list : m_Lists) {
        n += list.nCount;
    }
    return n;
}
