#ifndef KVZ_LOCK_H
#define KVZ_LOCK_H
// kvz::Lock: a plain (non-recursive) mutex.
//
// lock(timeoutMs) waits on the monotonic clock, so setting the wall clock
// neither stretches nor cuts the wait.
#include <pthread.h>

namespace kvz {

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // True when the lock was taken.
    bool lock();
    // True when the lock was taken within 'timeoutMs' milliseconds.
    bool lock(unsigned int timeoutMs);
    void unlock();

private:
    pthread_mutex_t mMutex;
};

} // namespace kvz

#endif
