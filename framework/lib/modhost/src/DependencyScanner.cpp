/*
 * Turns each Dependency element of a plugin manifest into a dependency on the proxy, filling in a
 * missing minimum version and type; other elements are passed over.
 */
#include "DependencyScanner.h"

#include "ModHostDiag.h"
#include "PluginProxy.h"
#include "Version.h"

#include <cstring>

namespace PluginFramework {

namespace {
const char* elementText(const tinyxml2::XMLElement& element)
{
    const char* text = element.GetText();
    return text != nullptr ? text : "";
}
} // namespace

DependencyType DependencyScanner::fromString(const char* szText)
{
    // Only the exact text "hard" gives a hard dependency; null or any other text, "Hard" included,
    // gives the default type.
    return szText != nullptr && strcmp(szText, "hard") == 0 ? DependencyHard : DependencyDefault;
}

bool DependencyScanner::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*)
{
    if (strcmp(element.Name(), "Dependency") != 0) {
        // Returning false keeps tinyxml2 from visiting this element's children, so nested elements
        // are never read from here.
        return false;
    }
    const char* required = element.Attribute("requiredInterface");
    if (required == nullptr) {
        PLUGIN_ERROR("'interface' attribute is missing on node %s", elementText(element));
        return false;
    }
    const char* minVersion = element.Attribute("minVersion");
    const char* type = element.Attribute("type");
    m_rProxy.addDependency(required, Version(minVersion != nullptr ? minVersion : "0.0.0.0"),
                           fromString(type != nullptr ? type : "default"));
    return false;
}

} // namespace PluginFramework
