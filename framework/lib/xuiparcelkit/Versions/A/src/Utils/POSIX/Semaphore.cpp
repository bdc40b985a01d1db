/*
 * Forwards wait and signal to mSem's take, takeWithTimeOut and give; a negative initial count is
 * clamped to zero.
 */
#include "Semaphore.h"

namespace kvz {

Semaphore::Semaphore(int count) : mSem(count > 0 ? static_cast<unsigned int>(count) : 0U) {}

bool Semaphore::wait()
{
    return mSem.take();
}

bool Semaphore::wait(unsigned int timeoutMs)
{
    return mSem.takeWithTimeOut(timeoutMs);
}

void Semaphore::signal()
{
    mSem.give();
}

} // namespace kvz
