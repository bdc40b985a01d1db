#ifndef COS_MUTEX_H
#define COS_MUTEX_H
// COSMutex: a recursive mutex. The owning thread may lock it again; it is
// released when every lock has been matched by an unlock.
#include <pthread.h>

class COSMutex {
public:
    COSMutex();
    ~COSMutex();
    COSMutex(const COSMutex&) = delete;
    COSMutex& operator=(const COSMutex&) = delete;

    // Returns 0 or an errno value (as pthread_mutex_lock).
    int lock();
    // Returns 0 when taken, EBUSY when another thread holds it.
    int tryLock();
    int unlock();
    // Waits at most 'ms' milliseconds (monotonic clock); 0, ETIMEDOUT or an errno value.
    int lockWithTimeOut(unsigned int ms);
    pthread_mutex_t* getHandle() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
};

#endif
