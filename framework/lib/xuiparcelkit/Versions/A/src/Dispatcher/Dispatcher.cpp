/*
 * Runs AbstractHandlers on a pool of Looper threads kept between a lower and an upper limit.
 * Handlers wait in a doubly linked queue sorted by the time captured at insertion, and idle
 * loopers wait on an intrusive stack. scheduleHandler queues a handler and wakes one idle looper.
 * dispatch, run by a looper, executes every due handler with mLock released during execute, and
 * getNextTimeout tells a looper how long to wait. shutdown interrupts and joins every looper
 * before the destructor deletes them.
 */
#include "Dispatcher.h"

#include "AutoLock.h"
#include "HmiAssert.h"
#include "Looper.h"
#include "Sys.h"

#include <algorithm>
#include <new>

namespace kvz {

const int64_t Dispatcher::DEFAULT_IDLE_PERIOD;

// Limits are clamped. For example, Dispatcher(0, 0, 0) gets lowerLimit 1, upperLimit 1 and
// DEFAULT_IDLE_PERIOD.
Dispatcher::Dispatcher(unsigned int lowerLimit, unsigned int upperLimit, int64_t idlePeriod)
    : mLowerLimit(lowerLimit > 0 ? lowerLimit : 1U),
      mUpperLimit(std::max(upperLimit, lowerLimit > 0 ? lowerLimit : 1U)),
      mIdlePeriod(idlePeriod > 0 ? idlePeriod : DEFAULT_IDLE_PERIOD),
      mNextExecTime(Sys::NEVER)
{
    AutoLock guard(mLock);
    for (unsigned int i = 0; i < mLowerLimit; ++i) {
        // A looper that fails to start is not counted, so mNumLoopers can end below mLowerLimit.
        createLooper();
    }
}

Dispatcher::~Dispatcher()
{
    // Joining first means no looper thread can touch a Looper while it is deleted.
    shutdown();
    for (Looper* looper : mLoopers) {
        delete looper;
    }
    mLoopers.clear();
    // Handlers still queued are left unqueued: they must not reach back here.
    while (mHead != nullptr) {
        AbstractHandler* handler = mHead;
        removeHandler(*handler);
    }
}

// Under mLock.
Looper* Dispatcher::createLooper()
{
    // The looper is started before it is recorded; on failure it is deleted and nullptr returned.
    Looper* looper = new (std::nothrow) Looper(*this);
    HMI_ASSERT(looper != NULL);
    if (looper == nullptr) {
        return nullptr;
    }
    if (!looper->start()) {
        HMI_ASSERT_TEXT("looper->start()", "cannot start a looper thread");
        delete looper;
        return nullptr;
    }
    mLoopers.push_back(looper);
    ++mNumLoopers;
    return looper;
}

void Dispatcher::scheduleHandler(AbstractHandler& handler)
{
    if (&handler.getDispatcher() != this) {
        HMI_ASSERT_TEXT("&handler.getDispatcher() == this", "handler belongs to another dispatcher");
        return;
    }
    AutoLock guard(mLock);
    // schedule() clears RESCHEDULE when SCHEDULED is also set.
    handler.schedule();
    if (handler.mQueuedIn.load() == this) {
        // A handler already queued here is unlinked and reinserted at its current exec time.
        removeHandler(handler);
    }
    insertHandler(handler);
    calcNextExecTime();
    // Wakes one idle looper, if any; busy loopers pick the handler up in their dispatch loop.
    reschedule();
}

bool Dispatcher::cancelHandler(AbstractHandler& handler)
{
    AutoLock guard(mLock);
    // A handler queued elsewhere or not queued at all gives false.
    if (handler.mQueuedIn.load() != this) {
        return false;
    }
    removeHandler(handler);
    return true;
}

void Dispatcher::shutdown()
{
    // Serializes concurrent shutdown calls so each join runs once at a time.
    AutoLock serial(mShutdownLock);
    std::vector<Looper*> loopers;
    {
        AutoLock guard(mLock);
        mShutdown = true;
        for (Looper* looper : mLoopers) {
            looper->interrupt();
            looper->signal();
        }
        // The list is copied because loopers are joined after mLock is released; removeLooper
        // refuses once mShutdown is set.
        loopers = mLoopers;
    }
    // Joined without the lock: a looper on its way out may still need it.
    for (Looper* looper : loopers) {
        looper->join();
    }
}

// Under mLock. Into an empty queue the handler becomes the head; it goes
// before the head only when the head is due strictly later; otherwise after
// the head, before the first handler that is not due earlier than it.
void Dispatcher::insertHandler(AbstractHandler& handler)
{
    const int64_t time = handler.getExecTime();
    // The time is captured here so a later change to getExecTime cannot break the ordering.
    handler.mQueuedTime = time;
    handler.mQueuedIn.store(this);
    if (mHead == nullptr) {
        handler.mPrev = nullptr;
        handler.mNext = nullptr;
        mHead = mTail = &handler;
        return;
    }
    if (mHead->mQueuedTime > time) {
        handler.mPrev = nullptr;
        handler.mNext = mHead;
        mHead->mPrev = &handler;
        mHead = &handler;
        return;
    }
    // The queue is sorted: when the tail is due earlier, so is every handler.
    AbstractHandler* before = nullptr;
    // When the tail is due earlier, the new handler is appended without a scan. Equal times go
    // before later equals but after the head: queue 5,5,5 plus 5 becomes 5,new,5,5.
    if (mTail->mQueuedTime >= time) {
        before = mHead->mNext;
        while (before != nullptr && before->mQueuedTime < time) {
            before = before->mNext;
        }
    }
    if (before == nullptr) {
        handler.mPrev = mTail;
        handler.mNext = nullptr;
        mTail->mNext = &handler;
        mTail = &handler;
    } else {
        handler.mNext = before;
        handler.mPrev = before->mPrev;
        before->mPrev->mNext = &handler;
        before->mPrev = &handler;
    }
}

// Under mLock.
void Dispatcher::removeHandler(AbstractHandler& handler)
{
    // The handler must be queued in this dispatcher, and the head and tail are fixed when it sat
    // at either end.
    if (handler.mPrev != nullptr) {
        handler.mPrev->mNext = handler.mNext;
    } else {
        mHead = handler.mNext;
    }
    if (handler.mNext != nullptr) {
        handler.mNext->mPrev = handler.mPrev;
    } else {
        mTail = handler.mPrev;
    }
    handler.mPrev = nullptr;
    handler.mNext = nullptr;
    // Clearing mQueuedIn keeps the handler's destructor from cancelling again.
    handler.mQueuedIn.store(nullptr);
}

// Under mLock. Only ever lowers the stored time; dispatch() resets it.
void Dispatcher::calcNextExecTime()
{
    // Never raises the stored time, so a removed head can leave an earlier time in place until
    // dispatch resets it.
    if (mHead != nullptr && mHead->mQueuedTime < mNextExecTime) {
        mNextExecTime = mHead->mQueuedTime;
    }
}

// Under mLock.
void Dispatcher::reschedule()
{
    Looper* looper = unsafePopLooper();
    if (looper != nullptr) {
        looper->signal();
    }
}

// Under mLock.
Looper* Dispatcher::unsafePopLooper()
{
    // The idle stack is LIFO, so the looper that went idle last is woken first.
    Looper* looper = mIdleLoopers;
    if (looper != nullptr) {
        mIdleLoopers = looper->getNextLooper();
        looper->setNextLooper(nullptr);
        looper->mOnIdleStack = false;
        --mNumIdleLoopers;
    }
    return looper;
}

void Dispatcher::pushLooper(Looper* looper)
{
    AutoLock guard(mLock);
    // A looper woken while still on the stack (by shutdown) must not be linked twice.
    if (looper->mOnIdleStack) {
        return;
    }
    looper->setNextLooper(mIdleLoopers);
    looper->mOnIdleStack = true;
    mIdleLoopers = looper;
    ++mNumIdleLoopers;
}

bool Dispatcher::popLooper(Looper* looper)
{
    AutoLock guard(mLock);
    bool popped = false;
    // The looper is popped only if it sits on top of the idle stack.
    if (mIdleLoopers == looper && looper != nullptr) {
        unsafePopLooper();
        popped = true;
    }
    // Grows the pool while a handler is due, unless more than one looper is idle with the lower
    // limit met. Example: 1 idle, 2 loopers, upper 4, head due now: a third looper is created.
    if (!(mNumIdleLoopers > 1 && mNumLoopers >= mLowerLimit) && !mShutdown &&
        mNumLoopers < mUpperLimit && mHead != nullptr && mHead->mQueuedTime <= Sys::now()) {
        createLooper();
    }
    return popped;
}

bool Dispatcher::removeLooper(Looper* looper)
{
    AutoLock guard(mLock);
    // After shutdown began every looper stays in the list to be joined.
    if (mShutdown || mNumLoopers <= mLowerLimit || looper == nullptr || !looper->mOnIdleStack) {
        return false;
    }
    Looper** link = &mIdleLoopers;
    while (*link != nullptr && *link != looper) {
        link = &(*link)->mNextLooper;
    }
    if (*link == nullptr) {
        return false;
    }
    *link = looper->getNextLooper();
    looper->setNextLooper(nullptr);
    looper->mOnIdleStack = false;
    --mNumIdleLoopers;
    mLoopers.erase(std::remove(mLoopers.begin(), mLoopers.end(), looper), mLoopers.end());
    --mNumLoopers;
    return true;
}

void Dispatcher::dispatch(Looper* looper)
{
    (void)looper;
    mLock.lock();
    // Reset so the final calcNextExecTime reflects only what is still queued.
    mNextExecTime = Sys::NEVER;
    bool first = true;
    for (;;) {
        AbstractHandler* handler = mHead;
        if (handler == nullptr || handler->mQueuedTime > Sys::now()) {
            break;
        }
        // Each due handler is unlinked and unscheduled before it runs, so it may be scheduled
        // again during execute.
        removeHandler(*handler);
        handler->unschedule();
        if (first) {
            // Let another looper start on what else is pending.
            first = false;
            calcNextExecTime();
            if (mHead != nullptr) {
                reschedule();
            }
        }
        // The lock is dropped for execute and reschedule, because reschedule can call
        // scheduleHandler, which takes mLock.
        mLock.unlock();
        if (handler->execute()) {
            handler->reschedule();
        }
        mLock.lock();
    }
    calcNextExecTime();
    mLock.unlock();
}

int64_t Dispatcher::getNextTimeout()
{
    int64_t next;
    {
        AutoLock guard(mLock);
        next = mNextExecTime;
    }
    if (next == Sys::NEVER) {
        // With nothing queued, loopers wait the idle period.
        return mIdlePeriod;
    }
    const int64_t left = next - Sys::now();
    // Overdue work gives 0, never a negative timeout.
    return left > 0 ? left : 0;
}

bool Dispatcher::containsLooper(Looper* looper)
{
    AutoLock guard(mLock);
    // Only the idle stack is searched, so a busy looper is not found.
    for (Looper* l = mIdleLoopers; l != nullptr; l = l->getNextLooper()) {
        if (l == looper) {
            return true;
        }
    }
    return false;
}

bool Dispatcher::containsHandler(AbstractHandler* handler)
{
    AutoLock guard(mLock);
    for (AbstractHandler* h = mHead; h != nullptr; h = h->mNext) {
        if (h == handler) {
            return true;
        }
    }
    return false;
}

unsigned int Dispatcher::getLooperCount()
{
    AutoLock guard(mLock);
    return mNumLoopers;
}

unsigned int Dispatcher::getIdleLooperCount()
{
    AutoLock guard(mLock);
    return mNumIdleLoopers;
}

} // namespace kvz
