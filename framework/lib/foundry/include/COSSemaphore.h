#ifndef COS_SEMAPHORE_H
#define COS_SEMAPHORE_H
// COSSemaphore: a counting semaphore. Time-outs run on the monotonic clock.
#include <pthread.h>

class COSSemaphore {
public:
    explicit COSSemaphore(unsigned int nCount = 0);
    ~COSSemaphore();
    COSSemaphore(const COSSemaphore&) = delete;
    COSSemaphore& operator=(const COSSemaphore&) = delete;

    // Waits until the count is above 0 and takes one.
    bool take();
    // Takes one if the count is above 0; never waits.
    bool trytake();
    // Waits at most 'ms' milliseconds; false when the time ran out.
    bool takeWithTimeOut(unsigned int ms);
    // Adds one and wakes one waiter.
    bool give();
    unsigned int getCount() const;

private:
    mutable pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    unsigned int m_nCount;
};

#endif
