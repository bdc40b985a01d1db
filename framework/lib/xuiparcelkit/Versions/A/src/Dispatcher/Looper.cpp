/*
 * Runs one worker thread of a pool owned by the Dispatcher, parked on a condition variable between
 * jobs. Each pass asks the dispatcher for the next timeout and sleeps until that deadline or until
 * signal() arrives. A signal hands the looper back with pushLooper and uses up one pending signal.
 * A timeout either dispatches, when popLooper lets this looper take the work, or adds to its idle
 * time; once idle long enough and removed from the pool, the looper detaches and deletes itself.
 * mNumSignals, guarded by mMutex, is the only state shared with signalling threads.
 */
#include "Looper.h"

#include "Dispatcher.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"
#include "Sys.h"

#include <cerrno>
#include <cstring>

namespace kvz {

Looper::Looper(Dispatcher& dispatcher, const char* name) : Thread(name), mDispatcher(dispatcher)
{
    pthread_mutex_init(&mMutex, nullptr);
    // run() builds absolute deadlines from Sys::now(), so the condition has to use that clock for
    // the deadlines to mean the intended time.
    hmi_cond_init_monotonic(&mCond);
}

Looper::~Looper()
{
    // The thread must have ended (or be this one, leaving) before the wait
    // objects go away.
    join();
    pthread_cond_destroy(&mCond);
    pthread_mutex_destroy(&mMutex);
}

// Signals are counted, not flagged, so a signal sent while the looper is busy is not lost: run()
// checks the count before it waits and returns at once.
void Looper::signal()
{
    pthread_mutex_lock(&mMutex);
    ++mNumSignals;
    pthread_cond_broadcast(&mCond);
    pthread_mutex_unlock(&mMutex);
}

void Looper::run()
{
    mDispatcher.pushLooper(this);
    for (;;) {
        // Taken at the start of every pass; the idle time for a pass that ends without work is
        // measured from here.
        mWakeUpTime = Sys::now();
        const int64_t timeout = mDispatcher.getNextTimeout();
        // Sys::now() and the condition run on the same monotonic clock.
        const int64_t until = mWakeUpTime + timeout;
        struct timespec deadline;
        // Split into a timespec; e.g. until = 5,250,000,000 ns gives tv_sec 5 and tv_nsec
        // 250,000,000.
        deadline.tv_sec = static_cast<time_t>(until / 1000000000LL);
        deadline.tv_nsec = static_cast<long>(until % 1000000000LL);

        // Tested only after the deadline is computed, so an interrupted looper leaves before it
        // waits or registers again.
        if (interrupted()) {
            break;
        }

        int rc = 0;
        pthread_mutex_lock(&mMutex);
        // The loop absorbs spurious wakeups; any nonzero result (timeout or error) ends the wait
        // and stays in rc.
        while (mNumSignals == 0) {
            rc = hmi_cond_wait_until(&mCond, &mMutex, &deadline);
            if (rc != 0) {
                break;
            }
        }
        // Read under the lock, so a signal that lands just as the wait times out still counts as a
        // signal, not a timeout.
        const bool signalled = mNumSignals > 0;
        pthread_mutex_unlock(&mMutex);

        if (signalled) {
            mDispatcher.pushLooper(this);
            pthread_mutex_lock(&mMutex);
            HMI_ASSERT_COMMENT(mNumSignals > 0, "mNumSignals not > 0 with timeout %ld",
                               static_cast<long>(timeout));
            // Only one signal is used per pass; any more pending make the next pass skip its wait.
            if (mNumSignals > 0) {
                --mNumSignals;
            }
            pthread_mutex_unlock(&mMutex);
        } else if (rc == ETIMEDOUT) {
            if (mDispatcher.popLooper(this)) {
                mDispatcher.dispatch(this);
                mIdleTime = 0;
                mDispatcher.pushLooper(this);
            } else {
                // Idle time grows across consecutive empty timeouts and is cleared only after a
                // dispatch.
                mIdleTime += Sys::now() - mWakeUpTime;
                // If removeLooper refuses, the looper stays alive and tries again on its next
                // empty timeout.
                if (mIdleTime >= mDispatcher.getIdlePeriod() && mDispatcher.removeLooper(this)) {
                    // Out of the pool: nobody joins or frees this looper but itself.
                    detach();
                    delete this;
                    return;
                }
            }
        } else if (rc == EINVAL || rc == EAGAIN || rc == EFAULT) {
            // Other nonzero results neither assert nor dispatch; the loop just starts a new pass.
            HMI_ASSERT_COMMENT(false, "Error in pthread_cond_timedwait: %s", strerror(rc));
        }
    }
}

} // namespace kvz
