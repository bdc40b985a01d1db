/*
 * Counting semaphore built from a mutex and a condition variable on the monotonic clock; give
 * raises the count and wakes one waiter, and the take calls lower it.
 */
#include "COSSemaphore.h"
#include "HmiPlatform.h"

#include <cerrno>
#include <ctime>

COSSemaphore::COSSemaphore(unsigned int nCount) : m_nCount(nCount)
{
    pthread_mutex_init(&m_mutex, nullptr);
    hmi_cond_init_monotonic(&m_cond);
}

COSSemaphore::~COSSemaphore()
{
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

bool COSSemaphore::take()
{
    pthread_mutex_lock(&m_mutex);
    // The count is rechecked after each wake-up, because a wake-up does not guarantee a free unit.
    while (m_nCount == 0) {
        pthread_cond_wait(&m_cond, &m_mutex);
    }
    --m_nCount;
    pthread_mutex_unlock(&m_mutex);
    return true;
}

bool COSSemaphore::trytake()
{
    pthread_mutex_lock(&m_mutex);
    bool ok = m_nCount > 0;
    if (ok) {
        --m_nCount;
    }
    pthread_mutex_unlock(&m_mutex);
    return ok;
}

bool COSSemaphore::takeWithTimeOut(unsigned int ms)
{
    struct timespec deadline;
    // The deadline is fixed before waiting, so repeated wake-ups do not extend the total wait.
    hmi_deadline_after_ms(&deadline, ms);
    pthread_mutex_lock(&m_mutex);
    while (m_nCount == 0) {
        // The count is rechecked after a timeout, because a give may have arrived just as the wait
        // expired.
        if (hmi_cond_wait_until(&m_cond, &m_mutex, &deadline) == ETIMEDOUT && m_nCount == 0) {
            pthread_mutex_unlock(&m_mutex);
            return false;
        }
    }
    --m_nCount;
    pthread_mutex_unlock(&m_mutex);
    return true;
}

bool COSSemaphore::give()
{
    pthread_mutex_lock(&m_mutex);
    ++m_nCount;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
    return true;
}

unsigned int COSSemaphore::getCount() const
{
    pthread_mutex_lock(&m_mutex);
    unsigned int n = m_nCount;
    pthread_mutex_unlock(&m_mutex);
    return n;
}
