#ifndef KVZ_ABSTRACTHANDLER_H
#define KVZ_ABSTRACTHANDLER_H
// kvz::AbstractHandler: a piece of work due at a time, run by a dispatcher.
//
// getExecTime() tells when the handler is next due (Sys::now() scale); it is
// read when the handler is scheduled. execute() runs on one of the
// dispatcher's loopers and returns true when the handler wants to run again.
//
// The flag word: SCHEDULED is set on construction and by reschedule(), and
// cleared by unschedule() when the dispatcher takes the handler off its queue.
// RESCHEDULE makes reschedule() (called after execute() returned true) hand
// the handler back to its dispatcher; schedule() clears it again when both
// bits are set. A handler that wants to run again sets RESCHEDULE (through
// setFlags) before returning true.
//
// A handler destroyed while it waits in a dispatcher's queue takes itself off
// the queue. It must not be destroyed while its execute() runs on another
// thread, nor outlive the dispatcher it is queued in.
#include "IDispatcher.h"
#include "Lock.h"

#include <atomic>
#include <cstdint>

namespace kvz {

class Dispatcher;

class AbstractHandler {
public:
    enum : unsigned int { SCHEDULED = 0x1u, RESCHEDULE = 0x2u };

    explicit AbstractHandler(IDispatcher& dispatcher);
    virtual ~AbstractHandler();
    AbstractHandler(const AbstractHandler&) = delete;
    AbstractHandler& operator=(const AbstractHandler&) = delete;

    virtual int64_t getExecTime() = 0;
    virtual bool execute() = 0;

    void schedule();
    void unschedule();
    void reschedule();

    IDispatcher& getDispatcher() const { return mDispatcher; }
    unsigned int getFlags();

protected:
    // Sets the given bits of the flag word.
    void setFlags(unsigned int bits);

private:
    friend class Dispatcher;

    IDispatcher& mDispatcher;
    // Queue links and the due time read when queued; guarded by the lock of
    // the dispatcher that queues the handler.
    AbstractHandler* mNext = nullptr;
    AbstractHandler* mPrev = nullptr;
    int64_t mQueuedTime = 0;
    // The dispatcher whose queue holds the handler, null when unqueued.
    std::atomic<Dispatcher*> mQueuedIn{nullptr};
    unsigned int mFlags = SCHEDULED;
    Lock mFlagLock;
};

} // namespace kvz

#endif
