/*
 * Wraps an existing object as a proxy, given its interface name, version string and instance
 * pointer.
 */
#include "StaticClassProxy.h"

namespace PluginFramework {

StaticClassProxy::StaticClassProxy(const char* szInterface, void* instance, const char* szVersion)
    : PluginProxy(szInterface)
{
    setVersion(szVersion);
    setConcretePluginPointer(instance);
}

} // namespace PluginFramework
