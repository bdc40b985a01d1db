#ifndef COS_THREAD_H
#define COS_THREAD_H
// COSThread: a thread object with hooks.
//
// startThread(name, stackSize, priority, bWaitForInit) creates the thread; on
// the new thread the hooks run in the order init(), run() (only when init
// returned true), exit(). Arguments:
//   name        thread name (the kernel keeps 15 characters)
//   stackSize   stack size in bytes; 0 takes the default; sizes below the
//               system minimum are raised to it
//   priority    1 (lowest) .. 63 on the original platform's scale, applied as
//               round-robin real-time priority where the process may; else
//               default scheduling. 0 or less inherits. Never fails a start.
//   bWaitForInit  true: startThread returns after init() ran on the new
//               thread, with init's result; false: returns at once.
// startThread fails when the thread is already running or cannot be created.
//
// stopThread(bSendKill) asks the thread to stop: it calls onStop(bSendKill)
// (the thread's own way to make run() return; the result tells whether the
// hook could do it, and is not needed further), then wakeUp() (a virtual
// that a class waiting on something of its own overrides to interrupt that
// wait), then joins the thread. Called on the thread itself it does not join
// and returns false. A thread that was never started or has ended already
// returns true. The object may be started again after it stopped.
//
// getCurrentThreadObj() returns the COSThread of the calling thread; threads
// not started through COSThread (the main thread, foreign threads) get an
// object of their own on first call, owned by the thread and destroyed when
// it ends, so the pointer identifies the thread while it lives.
#include "COSMutex.h"

#include <pthread.h>

class COSThread {
public:
    COSThread();
    virtual ~COSThread();
    COSThread(const COSThread&) = delete;
    COSThread& operator=(const COSThread&) = delete;

    bool startThread(const char* name, unsigned int stackSize, int priority, bool bWaitForInit);
    bool stopThread(bool bSendKill = true);
    // Joins without asking to stop; false when not joinable or on the thread itself.
    bool join();

    bool isRunning() const;
    bool isCurrentThread() const;
    const char* getName() const { return m_szName; }
    unsigned int getThreadID() const { return m_nTid; }
    // Whether the requested real-time priority was applied.
    bool hasRealtimePriority() const { return m_bRealtime; }

    static COSThread* getCurrentThreadObj();

protected:
    virtual bool init() { return true; }
    virtual void run() {}
    virtual void exit() {}
    virtual bool onStop(bool bSendKill);
    virtual void wakeUp() {}

private:
    static void* threadEntry(void* arg);
    void threadMain();

    mutable COSMutex m_lock;
    pthread_t m_thread;
    bool m_bJoinable = false;
    bool m_bRunning = false;
    bool m_bRealtime = false;
    unsigned int m_nTid = 0;
    char m_szName[32];
    // start handshake
    pthread_mutex_t m_startMutex;
    pthread_cond_t m_startCond;
    int m_iInitState = 0; // 0 pending, 1 ok, -1 failed
    bool m_bWaitForInit = false;
};

#endif
