#ifndef PLUGINFRAMEWORK_PLUGIN_DEPENDENCY_H
#define PLUGINFRAMEWORK_PLUGIN_DEPENDENCY_H
// One dependency of a plugin proxy: the interface it needs, the lowest
// accepted version and whether the dependency is hard.
#include "PluginTypes.h"
#include "THmiString.h"
#include "Version.h"

namespace PluginFramework {

class PluginProxy;

class PluginDependency {
public:
    PluginDependency(const char* szIdOrType, const Version& minVersion, DependencyType eType);

    const Version& getMinVersion() const { return m_minVersion; }
    DependencyType getType() const { return m_eType; }
    const char* getIdOrType() const { return m_strIdOrType.c_str(); }
    bool isHardDependency() const { return m_eType == DependencyHard; }

    // Why the dependency keeps a start from going ahead, in the words the
    // host and hmiplugins use: "it needs I, which no plugin provides" without
    // a provider, "it needs I at version V or later, and W is registered"
    // when the provider's version W does not satisfy it (PluginProxy::satisfies);
    // empty when it is met.
    CHmiStringA describeUnmet(const PluginProxy* pProvider) const;

private:
    Version m_minVersion;
    DependencyType m_eType;
    CHmiStringA m_strIdOrType;
};

} // namespace PluginFramework

#endif
