#include "Thread.h"

#include "HmiPlatform.h"

namespace kvz {

Thread::Thread(const char* name) : mName(name != nullptr ? name : "kvz::Thread") {}

Thread::~Thread()
{
    // A thread still running on this object would use freed memory.
    join();
}

void Thread::run() {}

bool Thread::start(void* args)
{
    return startThread(args, nullptr);
}

bool Thread::start(Runnable* runnable)
{
    return startThread(nullptr, runnable);
}

bool Thread::startThread(void* args, Runnable* runnable)
{
    bool expected = false;
    if (!mStarted.compare_exchange_strong(expected, true)) {
        return false;
    }
    mArgs = args;
    mRunnable = runnable;
    // Joinable before the thread runs, so that it can detach itself at once.
    mJoinable.store(true);
    if (pthread_create(&mHandle, nullptr, &Thread::entry, this) != 0) {
        mJoinable.store(false);
        mStarted.store(false);
        return false;
    }
    return true;
}

void* Thread::entry(void* self)
{
    Thread* thread = static_cast<Thread*>(self);
    hmi_thread_set_name(thread->mName.c_str());
    // The thread may destroy its own object in run(): nothing of it is used
    // after this call.
    if (thread->mRunnable != nullptr) {
        thread->mRunnable->run();
    } else {
        thread->run();
    }
    return nullptr;
}

bool Thread::join()
{
    if (!mJoinable.load()) {
        return false;
    }
    // A thread cannot join itself.
    if (pthread_equal(mHandle, pthread_self())) {
        return false;
    }
    if (!mJoinable.exchange(false)) {
        return false;
    }
    return pthread_join(mHandle, nullptr) == 0;
}

void Thread::detach()
{
    if (mJoinable.exchange(false)) {
        pthread_detach(pthread_self());
    }
}

void Thread::sleep(unsigned int ms)
{
    hmi_sleep_ms(ms % 1000U);
    for (unsigned int s = 0; s < ms / 1000U; ++s) {
        hmi_sleep_ms(500U);
        hmi_sleep_ms(500U);
    }
}

} // namespace kvz
