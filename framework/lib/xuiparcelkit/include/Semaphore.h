#ifndef KVZ_SEMAPHORE_H
#define KVZ_SEMAPHORE_H
// kvz::Semaphore: a counting semaphore with an initial count.
//
// wait(timeoutMs) waits on the monotonic clock, so setting the wall clock
// neither stretches nor cuts the wait.
#include "COSSemaphore.h"

namespace kvz {

class Semaphore {
public:
    // A negative count starts at 0.
    explicit Semaphore(int count = 0);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // True when one count was taken.
    bool wait();
    // True when one count was taken within 'timeoutMs' milliseconds.
    bool wait(unsigned int timeoutMs);
    void signal();

private:
    COSSemaphore mSem;
};

} // namespace kvz

#endif
