#ifndef PLUGINFRAMEWORK_STATIC_CLASS_PROXY_H
#define PLUGINFRAMEWORK_STATIC_CLASS_PROXY_H
// A proxy around an object that already exists: the object is the plugin
// instance from the start, and loading, starting, stopping and unloading do
// nothing but succeed.
#include "PluginProxy.h"

namespace PluginFramework {

class StaticClassProxy : public PluginProxy {
public:
    StaticClassProxy(const char* szInterface, void* instance, const char* szVersion);

protected:
    unsigned int loadInternal() override { return PluginOk; }
    unsigned int startInternal(IDependencyResolver&) override { return PluginOk; }
    unsigned int stopInternal(IDependencyResolver&) override { return PluginOk; }
    unsigned int unloadInternal() override { return PluginOk; }
};

} // namespace PluginFramework

#endif
