#ifndef KVZ_LOOPER_H
#define KVZ_LOOPER_H
// kvz::Looper: a worker thread of a Dispatcher's pool.
//
// It waits until its dispatcher's next handler is due or it is signalled.
// Signalled, it goes back on the idle stack and waits again with a fresh
// time-out. Timed out, it takes itself off the stack and runs the due handlers
// if it was on top; otherwise it counts the time as idle, and once that
// reaches the dispatcher's idle period it asks to leave the pool and, when the
// dispatcher agrees, ends and destroys itself.
#include "Lock.h"
#include "Thread.h"

#include <cstdint>
#include <pthread.h>

namespace kvz {

class Dispatcher;

class Looper : public Thread {
public:
    explicit Looper(Dispatcher& dispatcher, const char* name = "kvz::Looper");
    virtual ~Looper();

    virtual void run() override;
    // Adds one pending signal and wakes the looper.
    void signal();

    Looper* getNextLooper() const { return mNextLooper; }
    void setNextLooper(Looper* next) { mNextLooper = next; }

private:
    friend class Dispatcher;

    Dispatcher& mDispatcher;
    int64_t mIdleTime = 0;
    int64_t mWakeUpTime = 0;
    // Idle-stack link and membership; guarded by the dispatcher's lock.
    Looper* mNextLooper = nullptr;
    bool mOnIdleStack = false;
    // The pending-signal count is kept under the wait mutex, so a signal given
    // between the check and the wait is never lost.
    int mNumSignals = 0;
    pthread_mutex_t mMutex;
    pthread_cond_t mCond;
};

} // namespace kvz

#endif
