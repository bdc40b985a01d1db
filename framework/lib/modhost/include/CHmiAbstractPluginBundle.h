#ifndef MODHOST_CHMI_ABSTRACT_PLUGIN_BUNDLE_H
#define MODHOST_CHMI_ABSTRACT_PLUGIN_BUNDLE_H
// Base of bundles: registers itself as plugin "modhost::IModHostBundle"
// (version 1.0.0.0, global scope) when constructed; starting it starts the
// proxies added with eModHostAutostartOnAdd/WithBundle, stopping it stops
// every added proxy. Subclasses add their proxies in bundleInit(), which runs
// at the first start when nothing was added yet.
#include "IModHostBundle.h"
#include "THmiList.h"

namespace modhost {

class CModHostProxy;

class CHmiAbstractPluginBundle : public IModHostBundle {
public:
    CHmiAbstractPluginBundle();
    // Stops the bundle's own proxy and unregisters it.
    ~CHmiAbstractPluginBundle() override;

    unsigned int start(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int stop(PluginFramework::IDependencyResolver& resolver) override;

    unsigned int bundleAdd(PluginFramework::PluginProxy* proxy, EModHostAutostart eAutostart) override;
    bool bundleAutostart() override;
    bool bundleStop() override;

    PluginFramework::PluginProxy* getBundleProxy() const;

private:
    CModHostProxy* m_pOwnProxy;
    bool m_bOwnProxyRegistered;
    THmiList<PluginFramework::PluginProxy*> m_proxies;
};

} // namespace modhost

#endif
