#include "PluginDependency.h"

namespace PluginFramework {

PluginDependency::PluginDependency(const char* szIdOrType, const Version& minVersion, DependencyType eType)
    : m_minVersion(minVersion), m_eType(eType), m_strIdOrType(szIdOrType)
{
}

} // namespace PluginFramework
