#ifndef PLUGINFRAMEWORK_MAKE_USABLE_COMMAND_H
#define PLUGINFRAMEWORK_MAKE_USABLE_COMMAND_H
// Loads (when unloaded) and starts a proxy, under its state lock.
#include "Runnable.h"

namespace PluginFramework {

class PluginManager;
class PluginProxy;

class MakeUsableCommand : public Runnable {
public:
    MakeUsableCommand(PluginProxy& proxy, PluginManager& manager) : m_rProxy(proxy), m_rManager(manager) {}
    void run() override;
    // Whether the proxy was started when the command let go of its state lock.
    bool succeeded() const { return m_bSucceeded; }

private:
    PluginProxy& m_rProxy;
    PluginManager& m_rManager;
    bool m_bSucceeded = false;
};

} // namespace PluginFramework

#endif
