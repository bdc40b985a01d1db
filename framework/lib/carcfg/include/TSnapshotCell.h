#ifndef TSNAPSHOT_CELL_H
#define TSNAPSHOT_CELL_H
// TSnapshotCell<T>: one immutable object published for readers on any thread.
// The writer builds a new object and publishes it; readers never lock and never
// see a half-built object or a freed one: each thread keeps a reference to the
// object it read last and takes a new one only when the cell's generation
// changed, so a read in the common case is one atomic load and a compare on
// plain per-thread data (no reference count is touched).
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
        explicit CRead(const TSnapshotCell& cell) : m_hot(t_hot)
        {
            m_pOuterOwner = m_hot.pOwner;
            m_pOuterObject = m_hot.pOwnerObject;
            if (m_hot.nDepth != 0 && m_hot.pOwner == &cell) {
                // Nested: the object of the outer read of this cell.
                m_pObject = m_hot.pOwnerObject;
            } else {
                // The common case: the cell still holds the object this
                // thread took last, and the thread's reference keeps it.
                if (m_hot.nGeneration != cell.m_nGeneration.load(std::memory_order_acquire)) {
                    take(cell);
                }
                m_pObject = m_hot.pObject;
                m_hot.pOwner = &cell;
                m_hot.pOwnerObject = m_pObject;
            }
            ++m_hot.nDepth;
        }
        ~CRead()
        {
            m_hot.pOwner = m_pOuterOwner;
            m_hot.pOwnerObject = m_pOuterObject;
            if (--m_hot.nDepth == 0 && m_hot.bPinned) {
                unpin();
            }
        }
        CRead(const CRead&) = delete;
        CRead& operator=(const CRead&) = delete;

        // A read that asks for nothing else while it uses the object: what a
        // CRead here would give, without opening a read. The object stays
        // valid until this thread reads a cell of T again.
        static const T* leaf(const TSnapshotCell& cell)
        {
            SHot& hot = t_hot;
            if (hot.pOwner == &cell) {
                return hot.pOwnerObject; // inside a read of this cell
            }
            if (hot.nGeneration != cell.m_nGeneration.load(std::memory_order_acquire)) {
                take(cell);
            }
            return hot.pObject;
        }

        const T* get() const { return m_pObject; }
        const T* operator->() const { return m_pObject; }

    private:
        // What a read touches: plain data at a fixed offset from the thread
        // pointer, so a read costs no call and no first-use check.
        struct SHot {
            std::uint64_t nGeneration;         // generation of pObject
            const T* pObject;                  // the object this thread holds
            const TSnapshotCell* pOwner;       // cell of the innermost open read, null outside reads
            const T* pOwnerObject;             // the object that read uses
            unsigned int nDepth;               // open reads on this thread
            bool bPinned;                      // objects kept for outer reads
        };
        // The references behind SHot, touched only when the generation changed.
        struct SCold {
            std::shared_ptr<const T> pObject;
            std::vector<std::shared_ptr<const T>> pinned;
            ~SCold()
            {
                // The thread ends: nothing it held is taken for valid again.
                t_hot.nGeneration = 0;
                t_hot.pObject = nullptr;
            }
        };
        static SCold& cold()
        {
            static thread_local SCold s_cold;
            return s_cold;
        }

        __attribute__((noinline)) static void take(const TSnapshotCell& cell)
        {
            SCold& c = cold();
            SHot& hot = t_hot;
            if (hot.nDepth != 0) {
                // An outer read of another cell still uses the object.
                c.pinned.push_back(std::move(c.pObject));
                hot.bPinned = true;
            }
            std::lock_guard<std::mutex> guard(cell.m_mutex);
            c.pObject = cell.m_pObject;
            hot.pObject = c.pObject.get();
            hot.nGeneration = cell.m_nGeneration.load(std::memory_order_relaxed);
        }
        __attribute__((noinline)) static void unpin()
        {
            cold().pinned.clear();
            t_hot.bPinned = false;
        }

        // Initial-exec: one access relative to the thread pointer (a few
        // dozen bytes of the static TLS room a loaded library may take).
        static __attribute__((tls_model("initial-exec"))) thread_local SHot t_hot;

        SHot& m_hot;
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

template <class T>
__attribute__((tls_model("initial-exec"))) thread_local typename TSnapshotCell<T>::CRead::SHot
    TSnapshotCell<T>::CRead::t_hot = {0, nullptr, nullptr, nullptr, 0, false};

#endif
