/*
 * Wraps one pthread mutex with default attributes. lock blocks, lock(timeoutMs) gives up after the
 * timeout through the platform helper, and both report success as a bool; failures in init and
 * unlock are only asserted. EOK is defined as 0 where the platform lacks it.
 */
#include "Lock.h"

#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <cerrno>

#ifndef EOK
#define EOK 0
#endif

namespace kvz {

Lock::Lock()
{
    HMI_ASSERT(pthread_mutex_init(&mMutex, NULL) == EOK);
}

Lock::~Lock()
{
    pthread_mutex_destroy(&mMutex);
}

bool Lock::lock()
{
    return pthread_mutex_lock(&mMutex) == EOK;
}

bool Lock::lock(unsigned int timeoutMs)
{
    return hmi_mutex_timedlock_ms(&mMutex, timeoutMs) == EOK;
}

void Lock::unlock()
{
    HMI_ASSERT(pthread_mutex_unlock(&mMutex) == EOK);
}

} // namespace kvz
