#ifndef PLUGINFRAMEWORK_BLOCKING_PLUGIN_USER_H
#define PLUGINFRAMEWORK_BLOCKING_PLUGIN_USER_H
// The user behind a synchronous request: waits until the plugin is available
// or failed. While it holds the plugin it holds one read share of the proxy's
// sync-usage shutdown lock; its destructor gives the share back.
#include "IPluginUser.h"

#include <condition_variable>
#include <mutex>

namespace PluginFramework {

class PluginProxy;

class BlockingPluginUser : public IPluginUser {
public:
    explicit BlockingPluginUser(PluginProxy& proxy);
    ~BlockingPluginUser() override;

    void notifyPluginAvailable(void* plugin) override;
    void notifyPluginShutdown(void* plugin) override;
    void notifyPluginError() override;

    // Waits until the plugin is available (0) or failed (4); after 'timeoutMs'
    // milliseconds (0: no limit) it gives up with 1.
    unsigned int waitUntilAvailable(unsigned int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    PluginProxy& m_rProxy;
    void* m_pPlugin = nullptr;
    bool m_bError = false;
    bool m_bHoldsShare = false;
};

} // namespace PluginFramework

#endif
