#include "COSMutex.h"
#include "HmiPlatform.h"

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
    const unsigned long long deadline = hmi_monotonic_us() + static_cast<unsigned long long>(ms) * 1000ULL;
    long pauseNs = 20000;
    for (;;) {
        int rc = pthread_mutex_trylock(&m_mutex);
        if (rc != EBUSY) {
            return rc;
        }
        unsigned long long now = hmi_monotonic_us();
        if (now >= deadline) {
            return ETIMEDOUT;
        }
        unsigned long long left = (deadline - now) * 1000ULL;
        struct timespec ts = {0, static_cast<long>(left < static_cast<unsigned long long>(pauseNs) ? left : pauseNs)};
        nanosleep(&ts, nullptr);
        if (pauseNs < 1000000) {
            pauseNs *= 2;
        }
    }
}
