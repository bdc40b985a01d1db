#ifndef TSNAPSHOT_CELL_H
#define TSNAPSHOT_CELL_H
// TSnapshotCell<T>: one immutable object published for readers on any thread.
// The writer builds a new object and publishes it; readers never lock and never
// see a half-built object or a freed one: each thread keeps a reference to the
// object it read last and takes a new one only when the cell's generation
// changed, so a read in the common case is one atomic load and a compare.
//
//   TSnapshotCell<SState> cell;
//   cell.publish(std::make_shared<const SState>(...));   // writer
//   TSnapshotCell<SState>::CRead r(cell);                  // reader
//   if (r.get() != nullptr) ... r->field ...
//
// Nested reads of the same cell on one thread (a query that asks the same
// object again) see the object the outermost read took, so one query never
// mixes two publications. An object is released by the last thread that
// held it, at its next read or when it ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

template <class T>
class TSnapshotCell {
public:
    TSnapshotCell() = default;
    TSnapshotCell(const TSnapshotCell&) = delete;
    TSnapshotCell& operator=(const TSnapshotCell&) = delete;

    // Replaces the published object; null publishes nothing.
    void publish(std::shared_ptr<const T> object)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const std::uint64_t generation = object ? s_nNextGeneration.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
        m_pObject = std::move(object);
        m_nGeneration.store(generation, std::memory_order_release);
    }

    // The published object with a reference of the caller's own.
    std::shared_ptr<const T> current() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_pObject;
    }

    class CRead {
    public:
        explicit CRead(const TSnapshotCell& cell) : m_cache(cache())
        {
            m_pOuterOwner = m_cache.pOwner;
            m_pOuterObject = m_cache.pOwnerObject;
            if (m_cache.nDepth != 0 && m_cache.pOwner == &cell) {
                // Nested: the object of the outer read of this cell.
                m_pObject = m_cache.pOwnerObject;
            } else {
                const std::uint64_t generation = cell.m_nGeneration.load(std::memory_order_acquire);
                if (m_cache.nGeneration != generation) {
                    if (m_cache.nDepth != 0) {
                        // An outer read of another cell still uses the object.
                        m_cache.pinned.push_back(std::move(m_cache.pObject));
                    }
                    std::lock_guard<std::mutex> guard(cell.m_mutex);
                    m_cache.pObject = cell.m_pObject;
                    m_cache.nGeneration = cell.m_nGeneration.load(std::memory_order_relaxed);
                }
                m_pObject = m_cache.pObject.get();
                m_cache.pOwner = &cell;
                m_cache.pOwnerObject = m_pObject;
            }
            ++m_cache.nDepth;
        }
        ~CRead()
        {
            m_cache.pOwner = m_pOuterOwner;
            m_cache.pOwnerObject = m_pOuterObject;
            if (--m_cache.nDepth == 0 && !m_cache.pinned.empty()) {
                m_cache.pinned.clear();
            }
        }
        CRead(const CRead&) = delete;
        CRead& operator=(const CRead&) = delete;

        const T* get() const { return m_pObject; }
        const T* operator->() const { return m_pObject; }

    private:
        struct SCache {
            std::uint64_t nGeneration = 0;
            std::shared_ptr<const T> pObject;
            const TSnapshotCell* pOwner = nullptr; // cell of the innermost open read
            const T* pOwnerObject = nullptr;       // the object that read uses
            unsigned int nDepth = 0;
            std::vector<std::shared_ptr<const T>> pinned;
        };
        static SCache& cache()
        {
            static thread_local SCache s_cache;
            return s_cache;
        }

        SCache& m_cache;
        const TSnapshotCell* m_pOuterOwner = nullptr;
        const T* m_pOuterObject = nullptr;
        const T* m_pObject = nullptr;
    };

private:
    // Generations are unique over all cells of one T, so a thread's cached
    // object is never taken for another cell's.
    static std::atomic<std::uint64_t> s_nNextGeneration;

    mutable std::mutex m_mutex;
    std::shared_ptr<const T> m_pObject;
    std::atomic<std::uint64_t> m_nGeneration{0};
};

template <class T>
std::atomic<std::uint64_t> TSnapshotCell<T>::s_nNextGeneration{0};

#endif
