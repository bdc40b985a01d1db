#ifndef THMI_SCOPED_LOCK_H
#define THMI_SCOPED_LOCK_H
// THmiScopedLock: holds a lock for a scope. L is anything with lock() and
// unlock() (a COSMutex, or a class that guards a raw pthread_mutex_t of its
// own and reports its failures itself). unlock() gives the lock up early,
// e.g. before calling out; lock() takes it again.
//
//   THmiScopedLock<COSMutex> lock(m_mutex);
//   ...
//   lock.unlock();
//   notify();
template <typename L>
class THmiScopedLock {
public:
    // Takes the lock.
    explicit THmiScopedLock(L& rLock) : m_rLock(rLock), m_bLocked(true) { m_rLock.lock(); }
    // Takes over a lock the caller already holds.
    struct SAdopt {};
    THmiScopedLock(L& rLock, SAdopt) : m_rLock(rLock), m_bLocked(true) {}
    ~THmiScopedLock()
    {
        if (m_bLocked) {
            m_rLock.unlock();
        }
    }
    THmiScopedLock(const THmiScopedLock&) = delete;
    THmiScopedLock& operator=(const THmiScopedLock&) = delete;

    void lock()
    {
        if (!m_bLocked) {
            m_rLock.lock();
            m_bLocked = true;
        }
    }
    void unlock()
    {
        if (m_bLocked) {
            m_bLocked = false;
            m_rLock.unlock();
        }
    }
    bool isLocked() const { return m_bLocked; }

private:
    L& m_rLock;
    bool m_bLocked;
};

#endif
