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
    struct timespec deadline;
    hmi_deadline_after_ms(&deadline, ms);
    return pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &deadline);
}
