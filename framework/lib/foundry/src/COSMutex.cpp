#include "COSMutex.h"

#include "CHmiDeadline.h"

#include <cerrno>
#include <ctime>

COSMutex::COSMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

COSMutex::~COSMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

int COSMutex::lock()
{
    return pthread_mutex_lock(&m_mutex);
}

int COSMutex::tryLock()
{
    return pthread_mutex_trylock(&m_mutex);
}

int COSMutex::unlock()
{
    return pthread_mutex_unlock(&m_mutex);
}

int COSMutex::lockWithTimeOut(unsigned int ms)
{
    // Polls with a short back-off on the monotonic clock: a wall-clock jump
    // cannot stretch or cut the wait, and every lock goes through the plain
    // mutex calls that thread checkers understand.
    const CHmiDeadline deadline(ms);
    long pauseNs = 20000;
    for (;;) {
        int rc = pthread_mutex_trylock(&m_mutex);
        if (rc != EBUSY) {
            return rc;
        }
        if (deadline.isExpired()) {
            return ETIMEDOUT;
        }
        const unsigned long long leftNs = deadline.remainingMs() * 1000000ULL;
        struct timespec ts = {0, static_cast<long>(leftNs < static_cast<unsigned long long>(pauseNs) ? leftNs : pauseNs)};
        nanosleep(&ts, nullptr);
        if (pauseNs < 1000000) {
            pauseNs *= 2;
        }
    }
}
