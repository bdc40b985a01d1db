/*
 * Lets a thread wait until a proxy's plugin becomes available, and keeps that plugin alive
 * meanwhile. The first availability notice takes one read share of the proxy's
 * SyncUsageShutdownLock, and only the destructor gives it back, so stopping the proxy waits for
 * this user. Notifications and waits meet under one mutex and condition variable.
 */
#include "BlockingPluginUser.h"

#include "PluginProxy.h"

#include <chrono>

namespace PluginFramework {

BlockingPluginUser::BlockingPluginUser(PluginProxy& proxy) : m_rProxy(proxy) {}

BlockingPluginUser::~BlockingPluginUser()
{
    bool bShare;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        bShare = m_bHoldsShare;
        m_bHoldsShare = false;
    }
    if (bShare) {
        m_rProxy.getSyncUsageShutdownLock().unlockRead();
    }
}

void BlockingPluginUser::notifyPluginAvailable(void* plugin)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Repeated availability notices take no further share, so the single unlockRead in the
    // destructor balances it.
    if (!m_bHoldsShare) {
        m_rProxy.getSyncUsageShutdownLock().lockRead();
        m_bHoldsShare = true;
    }
    m_pPlugin = plugin;
    m_cond.notify_all();
}

void BlockingPluginUser::notifyPluginShutdown(void*)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_pPlugin = nullptr;
}

void BlockingPluginUser::notifyPluginError()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_bError = true;
    m_pPlugin = nullptr;
    m_cond.notify_all();
}

unsigned int BlockingPluginUser::waitUntilAvailable(unsigned int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mutex);
    auto ready = [this] { return m_pPlugin != nullptr || m_bError; };
    // Zero means waiting with no time limit.
    if (timeoutMs == 0) {
        m_cond.wait(l, ready);
    } else {
        m_cond.wait_until(l, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), ready);
    }
    if (m_pPlugin != nullptr) {
        return PluginOk;
    }
    return m_bError ? PluginError : PluginTimeout;
}

} // namespace PluginFramework
