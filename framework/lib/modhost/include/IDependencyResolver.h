#ifndef PLUGINFRAMEWORK_IDEPENDENCY_RESOLVER_H
#define PLUGINFRAMEWORK_IDEPENDENCY_RESOLVER_H
// Requests and releases plugin instances and looks proxies up.
//
// A request names the caller's plugin variable ('var'); the framework writes
// the plugin instance into it while the plugin is available and clears it on
// shutdown. The variable identifies the usage until it is released.
#include "THmiList.h"

namespace PluginFramework {

class IPluginProxy;
class IPluginUser;

class IDependencyResolver {
public:
    // Asynchronous request: the plugin is made usable (after 'delayMs' when it
    // has to be started) and 'user' is told when it is available.
    virtual unsigned int requestPluginInstanceInternal(const char* szInterface, IPluginUser& user, void** var,
                                                       unsigned int delayMs) = 0;
    virtual unsigned int requestPluginInstanceInternal(IPluginProxy& proxy, IPluginUser& user, void** var,
                                                       unsigned int delayMs) = 0;
    // Synchronous request: returns when the plugin is available (0, *var set),
    // failed (4) or after 'timeoutMs' (1); 0 waits without limit and starts
    // the plugin on the calling thread.
    virtual unsigned int requestPluginInstanceSyncInternal(const char* szInterface, void** var,
                                                           unsigned int timeoutMs) = 0;
    virtual unsigned int requestPluginInstanceSyncInternal(IPluginProxy& proxy, void** var,
                                                           unsigned int timeoutMs) = 0;
    // Gives a requested variable back; 4 when it was never requested.
    virtual unsigned int releasePluginInstanceInternal(void** var) = 0;
    // Appends every proxy of the interface.
    virtual void findAllProxiesInternal(const char* szInterface, THmiList<IPluginProxy*>& proxies) = 0;
    // Metadata value of the proxy of that interface whose instance is 'instance', or null.
    virtual const char* getMetaInformationInternal(const char* szInterface, void* instance, const char* key) = 0;
    // The proxy of that interface whose instance is 'instance', or null.
    virtual IPluginProxy* findProxyInternal(const char* szInterface, void* instance) = 0;
    // A proxy of that interface (the first registered), or null.
    virtual IPluginProxy* findProxyInternal(const char* szInterface) = 0;

    virtual ~IDependencyResolver() {}
};

} // namespace PluginFramework

#endif
