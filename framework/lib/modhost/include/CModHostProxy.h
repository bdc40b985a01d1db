#ifndef MODHOST_CMODHOST_PROXY_H
#define MODHOST_CMODHOST_PROXY_H
// A proxy around a plugin object that exists already and is started and
// stopped through its IPlugin.
#include "PluginProxy.h"

namespace PluginFramework {
class IPlugin;
}

namespace modhost {

class CModHostProxy : public PluginFramework::PluginProxy {
public:
    CModHostProxy(const char* szInterface, void* instance, PluginFramework::IPlugin* plugin, const char* szVersion);

protected:
    unsigned int loadInternal() override;
    unsigned int startInternal(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int stopInternal(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int unloadInternal() override;

public:
    PluginFramework::IPlugin* getPlugin() const { return m_pIPlugin; }
    // Forgets the plugin object (when it is destroyed while the proxy stays
    // registered): a later load fails instead of reaching a dead object.
    void detachPlugin();

private:
    PluginFramework::IPlugin* m_pIPlugin;
};

} // namespace modhost

#endif
