#ifndef KVZ_THREAD_H
#define KVZ_THREAD_H
// kvz::Thread: a POSIX thread that runs either its own run() or a Runnable.
//
// start() creates the thread once; later calls do nothing and return false.
// The thread is named after the object (the kernel keeps 15 characters).
// interrupt() only sets a flag that run() is expected to poll.
//
// The destructor joins a thread that was started and not joined yet, so an
// object must not be destroyed from its own thread unless it detached first
// (see detach()).
#include "Runnable.h"

#include <atomic>
#include <pthread.h>
#include <string>

namespace kvz {

class Thread : public Runnable {
public:
    explicit Thread(const char* name = "kvz::Thread");
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Does nothing by default; derived threads put their work here.
    virtual void run() override;

    // Starts the thread with 'args' (read back with getArgs()). False when it
    // was started before or could not be created.
    bool start(void* args = nullptr);
    // Starts the thread running 'runnable' instead of run().
    bool start(Runnable* runnable);
    // Waits for the thread to end. False when it was never started, was joined
    // already, or when called on the thread itself.
    bool join();

    void interrupt() { mInterrupted.store(true); }
    bool interrupted() const { return mInterrupted.load(); }
    void* getArgs() const { return mArgs; }
    const char* getName() const { return mName.c_str(); }
    // Whether start() created the thread.
    bool isStarted() const { return mStarted.load(); }

    // Sleeps the calling thread for 'ms' milliseconds.
    static void sleep(unsigned int ms);

protected:
    // Called on the thread itself before it destroys its own object: nobody
    // joins it then, and the system frees the thread when it ends.
    void detach();

private:
    bool startThread(void* args, Runnable* runnable);
    static void* entry(void* self);

    std::atomic<bool> mStarted{false};
    std::atomic<bool> mJoinable{false};
    std::atomic<bool> mInterrupted{false};
    void* mArgs = nullptr;
    Runnable* mRunnable = nullptr;
    pthread_t mHandle;
    std::string mName;
};

} // namespace kvz

#endif
