#ifndef KVZ_DISPATCHER_H
#define KVZ_DISPATCHER_H
// kvz::Dispatcher: a queue of timed handlers run by a pool of loopers.
//
// The queue is ordered by due time, head first. Loopers that have nothing to
// run wait on the idle stack (newest on top) until the head handler is due;
// the looper on top of the stack runs the due handlers. The pool starts with
// 'lower' loopers and grows up to 'upper' while handlers are due and at most
// one looper is idle; a looper that has been idle for the idle period (one
// minute unless given) ends, as long as the pool stays at 'lower' or above.
// With nothing queued a looper waits one idle period at a time.
//
// One lock guards the queue, the idle stack, the counts and the looper list;
// handlers run without it. shutdown() ends every looper thread (running
// handlers finish first); the destructor shuts down and frees the loopers.
#include "AbstractHandler.h"
#include "IDispatcher.h"
#include "Lock.h"

#include <cstdint>
#include <vector>

namespace kvz {

class Looper;

class Dispatcher : public IDispatcher {
public:
    static const int64_t DEFAULT_IDLE_PERIOD = 60000000000LL; // 60 s in ns

    // A lower limit of 0 is taken as 1 (a pool without loopers would never run
    // a handler); an upper limit below the lower one is raised to it.
    // 'idlePeriod' (ns, above 0) is how long a looper may idle before it ends.
    Dispatcher(unsigned int lowerLimit, unsigned int upperLimit,
               int64_t idlePeriod = DEFAULT_IDLE_PERIOD);
    virtual ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Queues 'handler' (moving it when queued already) by its getExecTime()
    // and wakes an idle looper. A handler of another dispatcher is refused.
    virtual void scheduleHandler(AbstractHandler& handler) override;
    // Takes 'handler' off the queue; false when it was not queued here.
    bool cancelHandler(AbstractHandler& handler);
    // Interrupts and wakes every looper and waits for their threads to end.
    void shutdown();

    // Looper side.
    void pushLooper(Looper* looper);
    bool popLooper(Looper* looper);
    bool removeLooper(Looper* looper);
    void dispatch(Looper* looper);
    int64_t getNextTimeout();
    bool containsLooper(Looper* looper);
    bool containsHandler(AbstractHandler* handler);

    unsigned int getLowerLimit() const { return mLowerLimit; }
    unsigned int getUpperLimit() const { return mUpperLimit; }
    int64_t getIdlePeriod() const { return mIdlePeriod; }
    // Loopers in the pool and loopers on the idle stack, at this moment.
    unsigned int getLooperCount();
    unsigned int getIdleLooperCount();

private:
    void insertHandler(AbstractHandler& handler);
    void removeHandler(AbstractHandler& handler);
    void calcNextExecTime();
    // Pops an idle looper, if any, and signals it.
    void reschedule();
    Looper* unsafePopLooper();
    Looper* createLooper();

    const unsigned int mLowerLimit;
    const unsigned int mUpperLimit;
    const int64_t mIdlePeriod;
    Looper* mIdleLoopers = nullptr;
    unsigned int mNumIdleLoopers = 0;
    unsigned int mNumLoopers = 0;
    AbstractHandler* mHead = nullptr;
    AbstractHandler* mTail = nullptr;
    int64_t mNextExecTime;
    std::vector<Looper*> mLoopers;
    bool mShutdown = false;
    Lock mLock;
    // Serialises shutdown() so that every caller returns only after the
    // threads have ended.
    Lock mShutdownLock;
};

} // namespace kvz

#endif
