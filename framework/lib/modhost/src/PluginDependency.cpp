/*
 * Holds one required interface or id with its minimum version and type, and puts into words why a
 * given provider does not meet it.
 */
#include "PluginDependency.h"

#include "PluginProxy.h"

namespace PluginFramework {

PluginDependency::PluginDependency(const char* szIdOrType, const Version& minVersion, DependencyType eType)
    : m_minVersion(minVersion), m_eType(eType), m_strIdOrType(szIdOrType)
{
}

CHmiStringA PluginDependency::describeUnmet(const PluginProxy* pProvider) const
{
    if (pProvider == nullptr) {
        return CHmiStringA("it needs ") + m_strIdOrType + ", which no plugin provides";
    }
    // An empty string means the provider meets the dependency; otherwise the text names both the
    // required minimum and the registered version.
    if (pProvider->satisfies(*this)) {
        return CHmiStringA();
    }
    return CHmiStringA("it needs ") + m_strIdOrType + " at version " + m_minVersion.toString() + " or later, and " +
           pProvider->getVersion().toString() + " is registered";
}

} // namespace PluginFramework
