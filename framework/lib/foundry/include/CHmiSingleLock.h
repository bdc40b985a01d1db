#ifndef CHMI_SINGLE_LOCK_H
#define CHMI_SINGLE_LOCK_H
// CHmiSingleLock: holds a COSMutex for a scope. A failed lock prints
// "mutex locking failed: <reason>" and leaves the lock not held.
class COSMutex;

class CHmiSingleLock {
public:
    explicit CHmiSingleLock(COSMutex* pMutex, bool bLock = true);
    explicit CHmiSingleLock(COSMutex& rMutex, bool bLock = true) : CHmiSingleLock(&rMutex, bLock) {}
    ~CHmiSingleLock();
    CHmiSingleLock(const CHmiSingleLock&) = delete;
    CHmiSingleLock& operator=(const CHmiSingleLock&) = delete;

    bool lock();
    bool unlock();
    bool isLocked() const { return m_bLocked; }

private:
    COSMutex* m_pMutex;
    bool m_bLocked;
};

#endif
