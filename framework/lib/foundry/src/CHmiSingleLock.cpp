/*
 * Scoped holder of one COSMutex lock: it optionally locks on construction, unlocks on destruction
 * if still held, and holds at most one lock level however often lock is called.
 */
#include "CHmiSingleLock.h"
#include "COSMutex.h"
#include "HmiAssert.h"

#include <cstring>

CHmiSingleLock::CHmiSingleLock(COSMutex* pMutex, bool bLock) : m_pMutex(pMutex), m_bLocked(false)
{
    if (bLock) {
        lock();
    }
}

CHmiSingleLock::~CHmiSingleLock()
{
    if (m_bLocked) {
        unlock();
    }
}

bool CHmiSingleLock::lock()
{
    if (m_bLocked) {
        return true;
    }
    int rc = m_pMutex != nullptr ? m_pMutex->lock() : EINVAL;
    if (rc != 0) {
        printStrF("mutex locking failed: %s", strerror(rc));
        return false;
    }
    m_bLocked = true;
    return true;
}

bool CHmiSingleLock::unlock()
{
    if (!m_bLocked) {
        return false;
    }
    // The flag is cleared before unlocking, so after a failed unlock the destructor does not try
    // again.
    m_bLocked = false;
    return m_pMutex->unlock() == 0;
}
