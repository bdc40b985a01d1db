#ifndef KVZ_VECTOR_H
#define KVZ_VECTOR_H
// Vector<T>: a growable array of plain values (copied bytewise).
//
// Growing past the capacity doubles the growth step (a step that doubles to
// 0 becomes size/8 clamped to 4..1024) and takes the larger of the needed
// size and capacity + step; resizing to 0 frees the block and resets the
// step to gVectorExtBlockSize. A growth the heap refuses, or one past 4 GiB,
// returns false and leaves the vector as it was.
#include "KvzMemory.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kvz {

// Initial growth step of every new vector (8).
extern uint32_t gVectorExtBlockSize;

template <typename T>
class Vector {
    static_assert(std::is_trivially_copyable<T>::value, "Vector holds plain values");

public:
    Vector() : m_pData(nullptr), m_nSize(0), m_nCapacity(0), m_nStep(gVectorExtBlockSize) {}
    Vector(const Vector& other) : Vector() { assign(other.m_pData, other.m_nSize); }
    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            assign(other.m_pData, other.m_nSize);
        }
        return *this;
    }
    ~Vector() { kvz_free(m_pData); }

    uint32_t size() const { return m_nSize; }
    uint32_t capacity() const { return m_nCapacity; }
    uint32_t step() const { return m_nStep; }
    T* data() { return m_pData; }
    const T* data() const { return m_pData; }
    T& operator[](uint32_t i) { return m_pData[i]; }
    const T& operator[](uint32_t i) const { return m_pData[i]; }

    // New slots get 'fill'.
    bool resize(uint32_t n, const T& fill = T())
    {
        if (n == 0) {
            kvz_free(m_pData);
            m_pData = nullptr;
            m_nSize = 0;
            m_nCapacity = 0;
            m_nStep = gVectorExtBlockSize;
            return true;
        }
        if (!reserveFor(n)) {
            return false;
        }
        for (uint32_t i = m_nSize; i < n; ++i) {
            m_pData[i] = fill;
        }
        m_nSize = n;
        return true;
    }
    bool append(const T* values, uint32_t n)
    {
        if (n == 0) {
            return true;
        }
        if (n > UINT32_MAX - m_nSize) {
            return false;
        }
        if (m_nSize + n > m_nCapacity && values >= m_pData && values < m_pData + m_nSize) {
            // Values from this vector's own block: growing would free them first.
            Vector copy;
            return copy.assign(values, n) && append(copy.m_pData, n);
        }
        if (!reserveFor(m_nSize + n)) {
            return false;
        }
        std::memcpy(static_cast<void*>(m_pData + m_nSize), values, static_cast<size_t>(n) * sizeof(T));
        m_nSize += n;
        return true;
    }
    bool push(const T& value) { return append(&value, 1); }
    bool assign(const T* values, uint32_t n)
    {
        if (n == 0) {
            return resize(0);
        }
        if (values >= m_pData && values < m_pData + m_nSize) {
            Vector copy;
            return copy.append(values, n) && assign(copy.m_pData, n);
        }
        if (n > m_nCapacity && !reserveFor(n)) {
            return false;
        }
        std::memcpy(static_cast<void*>(m_pData), values, static_cast<size_t>(n) * sizeof(T));
        m_nSize = n;
        return true;
    }

private:
    bool reserveFor(uint32_t needed)
    {
        if (needed <= m_nCapacity) {
            return true;
        }
        uint32_t step = m_nStep * 2U;
        m_nStep = step;
        if (step == 0) {
            step = m_nSize / 8U;
            step = step < 4U ? 4U : (step > 1024U ? 1024U : step);
        }
        uint64_t grown = static_cast<uint64_t>(m_nCapacity) + step;
        uint64_t capacity = needed > grown ? needed : grown;
        if (capacity > UINT32_MAX || capacity * sizeof(T) > SIZE_MAX) {
            return false;
        }
        T* block = static_cast<T*>(kvz_malloc(static_cast<size_t>(capacity) * sizeof(T)));
        if (block == nullptr) {
            return false;
        }
        if (m_nSize != 0) {
            std::memcpy(static_cast<void*>(block), m_pData, static_cast<size_t>(m_nSize) * sizeof(T));
        }
        kvz_free(m_pData);
        m_pData = block;
        m_nCapacity = static_cast<uint32_t>(capacity);
        return true;
    }

    T* m_pData;
    uint32_t m_nSize;
    uint32_t m_nCapacity;
    uint32_t m_nStep;
};

} // namespace kvz

#endif
