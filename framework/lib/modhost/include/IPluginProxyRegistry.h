#ifndef PLUGINFRAMEWORK_IPLUGIN_PROXY_REGISTRY_H
#define PLUGINFRAMEWORK_IPLUGIN_PROXY_REGISTRY_H
// Something proxies can be registered with (the manager or a scope).
namespace PluginFramework {

class PluginProxy;

class IPluginProxyRegistry {
public:
    virtual ~IPluginProxyRegistry() {}
    // 0 when registered (ownership passes to the manager), else 4.
    virtual unsigned int registerProxy(PluginProxy* proxy) = 0;
};

} // namespace PluginFramework

#endif
