#ifndef THMI_MAP_H
#define THMI_MAP_H
// THmiMap<K,V,H>: hash map from K to V. H is the hash: a class with a
// static or member 'unsigned int operator()(const K&) const'. THmiHash<K>
// covers integers, pointers and THmiString.
#include "THmiString.h"

#include <cstddef>
#include <functional>
#include <unordered_map>

template <typename K>
struct THmiHash {
    unsigned int operator()(const K& k) const { return static_cast<unsigned int>(std::hash<K>()(k)); }
};
template <typename C>
struct THmiHash<THmiString<C>> {
    unsigned int operator()(const THmiString<C>& k) const
    {
        unsigned int h = 2166136261u; // FNV-1a
        for (size_t i = 0; i < k.getLength(); ++i) {
            h = (h ^ static_cast<unsigned int>(k.getAt(i))) * 16777619u;
        }
        return h;
    }
};

template <typename K, typename V, typename H = THmiHash<K>>
class THmiMap {
    struct SHashAdapter {
        size_t operator()(const K& k) const { return static_cast<size_t>(H()(k)); }
    };
    typedef std::unordered_map<K, V, SHashAdapter> map_type;

public:
    typedef typename map_type::iterator iterator;
    typedef typename map_type::const_iterator const_iterator;

    // Sets (adds or replaces) the value of a key.
    void setAt(const K& key, const V& value) { m_map[key] = value; }
    // Copies the value of a key into 'value'; false when the key is absent.
    bool lookup(const K& key, V& value) const
    {
        auto it = m_map.find(key);
        if (it == m_map.end()) {
            return false;
        }
        value = it->second;
        return true;
    }
    // Pointer to the stored value, or null.
    V* lookupPtr(const K& key)
    {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }
    bool contains(const K& key) const { return m_map.find(key) != m_map.end(); }
    bool removeKey(const K& key) { return m_map.erase(key) > 0; }
    void removeAll() { m_map.clear(); }
    size_t getCount() const { return m_map.size(); }
    bool isEmpty() const { return m_map.empty(); }

    iterator begin() { return m_map.begin(); }
    iterator end() { return m_map.end(); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }

private:
    map_type m_map;
};

#endif
