#ifndef PLUGINFRAMEWORK_DEPENDENCY_SCANNER_H
#define PLUGINFRAMEWORK_DEPENDENCY_SCANNER_H
// Adds the Dependency elements it is offered to a proxy.
#include "PluginTypes.h"

#include <tinyxml2.h>

namespace PluginFramework {

class PluginProxy;

class DependencyScanner : public tinyxml2::XMLVisitor {
public:
    explicit DependencyScanner(PluginProxy& proxy) : m_rProxy(proxy) {}
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;
    // "hard" is a hard dependency, everything else (null too) a soft one.
    static DependencyType fromString(const char* szText);

private:
    PluginProxy& m_rProxy;
};

} // namespace PluginFramework

#endif
