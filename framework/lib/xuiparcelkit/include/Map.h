#ifndef KVZ_MAP_H
#define KVZ_MAP_H
// Map<K, V>: a hash map with a fixed bucket count (set at construction, the
// bucket array allocated on the first insertion), nodes carved from blocks of
// a configured number of nodes (MemoryBlock) and a free-node list.
//
// Hash of an unsigned key: rotated right by 4 bits, modulo the bucket count.
// Hash of a BasicString<char> key: h = h * 33 + c over the characters (as
// signed bytes), modulo the bucket count; keys compare with strcmp. New nodes
// go to the head of their bucket.
//
// operator[] finds or inserts; when the heap refuses a node it reports a fatal
// failure. insert() is the form that returns null instead.
#include "BasicString.h"
#include "KvzMemory.h"
#include "MemoryBlock.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace kvz {

template <typename K>
struct MapKeyTraits;

template <>
struct MapKeyTraits<unsigned int> {
    static uint32_t hash(unsigned int key) { return (key >> 4) | (key << 28); }
    static bool equal(unsigned int a, unsigned int b) { return a == b; }
};

template <>
struct MapKeyTraits<BasicString<char>> {
    static uint32_t hash(const BasicString<char>& key)
    {
        uint32_t h = 0;
        for (const char* p = key.c_str(); *p != 0; ++p) {
            h = h * 33U + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        }
        return h;
    }
    static bool equal(const BasicString<char>& a, const BasicString<char>& b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }
};

// Reports a node allocation the heap refused (fatal).
void mapReportNoMemory();

template <typename K, typename V>
class Map {
public:
    struct SAssoc {
        SAssoc* pNext;
        uint32_t nBucket;
        K key;
        V value;
    };

    explicit Map(uint32_t buckets = 17, uint32_t nodesPerBlock = 10)
        : m_pBuckets(nullptr), m_nBuckets(buckets != 0 ? buckets : 1), m_nCount(0), m_pFree(nullptr), m_pBlocks(nullptr),
          m_nBlockSize(nodesPerBlock != 0 ? nodesPerBlock : 1)
    {
    }
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    ~Map() { clear(); }

    uint32_t getCount() const { return m_nCount; }
    uint32_t bucketCount() const { return m_nBuckets; }

    V& operator[](const K& key)
    {
        V* value = insert(key);
        if (value == nullptr) {
            mapReportNoMemory();
            static V s_fallback;
            s_fallback = V();
            return s_fallback;
        }
        return *value;
    }

    // Finds or inserts (default value); null when the heap refuses.
    V* insert(const K& key)
    {
        uint32_t bucket = MapKeyTraits<K>::hash(key) % m_nBuckets;
        if (m_pBuckets != nullptr) {
            for (SAssoc* a = m_pBuckets[bucket]; a != nullptr; a = a->pNext) {
                if (MapKeyTraits<K>::equal(a->key, key)) {
                    return &a->value;
                }
            }
        } else {
            m_pBuckets = static_cast<SAssoc**>(kvz_malloc(sizeof(SAssoc*) * m_nBuckets));
            if (m_pBuckets == nullptr) {
                return nullptr;
            }
            std::memset(static_cast<void*>(m_pBuckets), 0, sizeof(SAssoc*) * m_nBuckets);
        }
        SAssoc* a = newAssoc(key);
        if (a == nullptr) {
            return nullptr;
        }
        a->nBucket = bucket;
        a->pNext = m_pBuckets[bucket];
        m_pBuckets[bucket] = a;
        return &a->value;
    }

    const V* find(const K& key) const
    {
        if (m_pBuckets == nullptr) {
            return nullptr;
        }
        for (SAssoc* a = m_pBuckets[MapKeyTraits<K>::hash(key) % m_nBuckets]; a != nullptr; a = a->pNext) {
            if (MapKeyTraits<K>::equal(a->key, key)) {
                return &a->value;
            }
        }
        return nullptr;
    }
    V* find(const K& key) { return const_cast<V*>(static_cast<const Map*>(this)->find(key)); }

    // A node with the key and a default value, not linked into a bucket;
    // null when the heap refuses.
    SAssoc* newAssoc(const K& key)
    {
        if (m_pFree == nullptr) {
            MemoryBlock* block = MemoryBlock::alloc(m_pBlocks, m_nBlockSize, sizeof(SAssoc));
            if (block == nullptr) {
                return nullptr;
            }
            SAssoc* nodes = static_cast<SAssoc*>(block->data());
            for (uint32_t i = m_nBlockSize; i > 0; --i) {
                nodes[i - 1].pNext = m_pFree;
                m_pFree = &nodes[i - 1];
            }
        }
        SAssoc* a = m_pFree;
        m_pFree = a->pNext;
        ::new (static_cast<void*>(&a->key)) K(key);
        ::new (static_cast<void*>(&a->value)) V();
        ++m_nCount;
        return a;
    }

    // Destroys every key and value and releases the buckets and node blocks.
    void clear()
    {
        if (m_pBuckets != nullptr) {
            for (uint32_t b = 0; b < m_nBuckets; ++b) {
                for (SAssoc* a = m_pBuckets[b]; a != nullptr; a = a->pNext) {
                    a->key.~K();
                    a->value.~V();
                }
            }
            kvz_free(m_pBuckets);
            m_pBuckets = nullptr;
        }
        if (m_pBlocks != nullptr) {
            m_pBlocks->free();
            m_pBlocks = nullptr;
        }
        m_pFree = nullptr;
        m_nCount = 0;
    }

    // Calls f(key, value) for every entry (bucket order).
    template <typename F>
    void forEach(F f) const
    {
        if (m_pBuckets == nullptr) {
            return;
        }
        for (uint32_t b = 0; b < m_nBuckets; ++b) {
            for (const SAssoc* a = m_pBuckets[b]; a != nullptr; a = a->pNext) {
                f(a->key, a->value);
            }
        }
    }

private:
    SAssoc** m_pBuckets;
    uint32_t m_nBuckets;
    uint32_t m_nCount;
    SAssoc* m_pFree;
    MemoryBlock* m_pBlocks;
    uint32_t m_nBlockSize;
};

} // namespace kvz

#endif
