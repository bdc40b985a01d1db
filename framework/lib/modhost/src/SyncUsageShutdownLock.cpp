/*
 * A reader-writer lock built on a mutex and a condition variable. Readers only count shares and
 * never wait, while a writer waits until no share is held and no other thread writes. The writing
 * thread may take the lock again through lockWrite or tryLockWrite; m_nWriteDepth counts these
 * nested holds, and each needs its own unlockWrite.
 */
#include "SyncUsageShutdownLock.h"

namespace PluginFramework {

void SyncUsageShutdownLock::lockRead()
{
    std::lock_guard<std::mutex> l(m_mutex);
    // A read share is taken at once, even while a writer holds the lock.
    ++m_nReaders;
}

void SyncUsageShutdownLock::unlockRead()
{
    std::lock_guard<std::mutex> l(m_mutex);
    // An unlockRead without a matching lockRead is ignored.
    if (m_nReaders > 0) {
        --m_nReaders;
        if (m_nReaders == 0) {
            m_cond.notify_all();
        }
    }
}

void SyncUsageShutdownLock::lockWrite()
{
    std::unique_lock<std::mutex> l(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_nWriteDepth > 0 && m_writer == self) {
        ++m_nWriteDepth;
        return;
    }
    // Woken by the last unlockRead or by a writer's final unlockWrite.
    m_cond.wait(l, [this] { return m_nReaders == 0 && m_nWriteDepth == 0; });
    m_writer = self;
    m_nWriteDepth = 1;
}

void SyncUsageShutdownLock::unlockWrite()
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_nWriteDepth > 0 && --m_nWriteDepth == 0) {
        m_writer = std::thread::id();
        m_cond.notify_all();
    }
}

bool SyncUsageShutdownLock::tryLockWrite()
{
    std::lock_guard<std::mutex> l(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_nWriteDepth > 0 && m_writer == self) {
        ++m_nWriteDepth;
        return true;
    }
    // Instead of waiting, the call fails while any read share or another writer holds the lock.
    if (m_nReaders != 0 || m_nWriteDepth != 0) {
        return false;
    }
    m_writer = self;
    m_nWriteDepth = 1;
    return true;
}

void SyncUsageShutdownLock::waitUntilWritable()
{
    std::unique_lock<std::mutex> l(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    // Waits until the lock is free for this thread, but does not take it, so another thread can
    // take a share right after this returns.
    m_cond.wait(l, [&] { return m_nReaders == 0 && (m_nWriteDepth == 0 || m_writer == self); });
}

unsigned int SyncUsageShutdownLock::getReadShares() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_nReaders;
}

} // namespace PluginFramework
