#ifndef CHMI_EVENT_QUEUE_H
#define CHMI_EVENT_QUEUE_H
// CHmiEventQueue: the inbox of one processing unit.
//
// Three FIFO queues of different priority (realtime before interaction before
// normal). Any thread may push and wake; the owning unit's thread pops. The
// queue stores raw pointers: the reference the pusher added travels with the
// pointer, and whoever pops an event releases it. The queue never changes
// reference counts; its owner empties it before destroying it.
//
// externalWakeup() makes the owner's current or next waiting pop return null
// once (any number of wake-ups before that pop count as one).
//
// The condition is signalled after the mutex is released, and only while the
// consumer is waiting on it: a woken consumer never blocks again on a mutex
// the pusher still holds, and a push to a busy consumer costs no system call.
// A thread that pushes while it holds another lock the consumer needs (the
// main dispatcher's) puts a CDeferredSignals on its stack around that lock:
// the wake-ups of its pushes are then sent when the outermost such object
// ends, after the lock is released. A queue is not destroyed while a wake-up
// for it is still held back.
//
// On a machine with more than one processor a pop that finds nothing watches
// the queue for a few microseconds before it waits on the condition: a peer
// that answers within that time is seen without a system call on either side
// (the pusher finds no waiting consumer and sends no signal). The watch is a
// bounded busy loop on a counter of pushes and wake-ups; it takes no lock,
// and it shortens itself while it sees nothing (a peer on the same processor
// cannot answer while the watch runs).
#include <atomic>
#include <deque>
#include <pthread.h>

class CHmiEvent;

struct SQueueSize {
    unsigned int nTotal;    // events in all three queues
    unsigned int nPriority; // events in the interaction and realtime queues
};

class CHmiEventQueue {
public:
    // Holds back the wake-ups of this thread's pushes until the outermost
    // instance on the thread is destroyed.
    class CDeferredSignals {
    public:
        CDeferredSignals();
        ~CDeferredSignals();
        CDeferredSignals(const CDeferredSignals&) = delete;
        CDeferredSignals& operator=(const CDeferredSignals&) = delete;
    };

    CHmiEventQueue();
    virtual ~CHmiEventQueue();
    CHmiEventQueue(const CHmiEventQueue&) = delete;
    CHmiEventQueue& operator=(const CHmiEventQueue&) = delete;

    // Append to the normal, interaction or realtime queue; false for null.
    bool push(CHmiEvent* pEvent);
    bool push_interaction(CHmiEvent* pEvent);
    bool push_realtime(CHmiEvent* pEvent);

    // The next event; with nothing queued, waits for one when bWait is true,
    // else returns null. Returns null once for pending external wake-ups.
    CHmiEvent* pop(bool bWait);
    // The next event, waiting at most about nTimeoutMs milliseconds (monotonic
    // clock). A wake-up that finds nothing ends the wait: no second wait for
    // the rest of the time.
    CHmiEvent* pop(unsigned int nTimeoutMs);

    void externalWakeup();

    unsigned int getSize();
    SQueueSize getSizeDetailed();

private:
    // The selection rule; called with the mutex held. Sets bWakeup when the
    // result is null because of pending external wake-ups.
    CHmiEvent* select(bool& bWakeup);
    bool pushTo(std::deque<CHmiEvent*>& queue, CHmiEvent* pEvent);
    int lockMutex();
    void unlockMutex();
    void signalCondition();
    // Signals now, or records the wake-up when this thread defers them;
    // called with the mutex held, which it releases.
    void unlockAndWake();
    // Sends the wake-up recorded for this queue.
    void sendDeferredSignal();
    // Called with the mutex held when a pop is about to wait: releases the
    // mutex, watches for a push or wake-up for a bounded time and takes the
    // mutex again.
    void watchBeforeWait();

    std::deque<CHmiEvent*> m_Normal;
    std::deque<CHmiEvent*> m_Interaction;
    std::deque<CHmiEvent*> m_Realtime;
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Condition;
    int m_numPendingExternalWakeup;
    // Consumers inside a condition wait; changed under the mutex.
    int m_nWaiting;
    // Wake-ups recorded by deferring threads and not yet sent.
    std::atomic<int> m_nDeferredSignals;
    // Pushes and external wake-ups so far; changed under the mutex, watched
    // without it by a consumer about to wait.
    std::atomic<unsigned int> m_nPosted;
    // Length of the next watch and the count of short watches (see the
    // source); changed under the mutex.
    unsigned int m_nWatchRounds;
    unsigned int m_nWatchProbe;
};

#endif
