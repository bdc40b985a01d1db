#ifndef PLUGINFRAMEWORK_SYNC_USAGE_SHUTDOWN_LOCK_H
#define PLUGINFRAMEWORK_SYNC_USAGE_SHUTDOWN_LOCK_H
// The read-write lock that keeps a plugin alive while synchronous users hold
// it. Every synchronous user holds one read share from the moment the plugin
// is available to it until it releases the plugin; stopping or destroying the
// proxy takes the write side, which waits until no read share is held.
//
// A read share is taken on the thread that makes the plugin available and
// given back on the thread that releases it, so shares are counted rather than
// owned by a thread. Taking a read share never waits: new shares can only be
// handed out under the proxy's state lock, which the writer holds.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace PluginFramework {

class SyncUsageShutdownLock {
public:
    SyncUsageShutdownLock() = default;
    SyncUsageShutdownLock(const SyncUsageShutdownLock&) = delete;
    SyncUsageShutdownLock& operator=(const SyncUsageShutdownLock&) = delete;

    void lockRead();
    // Gives back one share; with no share held it does nothing.
    void unlockRead();
    // Waits until no read share is held and no other thread holds the write
    // side. The thread that holds the write side may take it again.
    void lockWrite();
    void unlockWrite();
    // Takes the write side if that needs no wait.
    bool tryLockWrite();
    // Waits until the write side could be taken, without taking it.
    void waitUntilWritable();
    unsigned int getReadShares() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    unsigned int m_nReaders = 0;
    unsigned int m_nWriteDepth = 0;
    std::thread::id m_writer;
};

} // namespace PluginFramework

#endif
