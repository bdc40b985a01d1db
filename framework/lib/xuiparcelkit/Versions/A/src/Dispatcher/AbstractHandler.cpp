#include "AbstractHandler.h"

#include "AutoLock.h"
#include "Dispatcher.h"

namespace kvz {

AbstractHandler::AbstractHandler(IDispatcher& dispatcher) : mDispatcher(dispatcher) {}

AbstractHandler::~AbstractHandler()
{
    // A queued handler that goes away must leave the queue, or a looper would
    // run freed memory when its time comes.
    Dispatcher* queuedIn = mQueuedIn.load();
    if (queuedIn != nullptr) {
        queuedIn->cancelHandler(*this);
    }
}

void AbstractHandler::schedule()
{
    AutoLock guard(mFlagLock);
    if ((mFlags & (SCHEDULED | RESCHEDULE)) == (SCHEDULED | RESCHEDULE)) {
        mFlags &= ~RESCHEDULE;
    }
}

void AbstractHandler::unschedule()
{
    AutoLock guard(mFlagLock);
    mFlags &= ~SCHEDULED;
}

void AbstractHandler::reschedule()
{
    bool handBack = false;
    {
        AutoLock guard(mFlagLock);
        mFlags |= SCHEDULED;
        handBack = (mFlags & RESCHEDULE) != 0;
    }
    // Outside the flag lock: scheduling takes it again under the dispatcher's lock.
    if (handBack) {
        mDispatcher.scheduleHandler(*this);
    }
}

unsigned int AbstractHandler::getFlags()
{
    AutoLock guard(mFlagLock);
    return mFlags;
}

void AbstractHandler::setFlags(unsigned int bits)
{
    AutoLock guard(mFlagLock);
    mFlags |= bits;
}

} // namespace kvz
