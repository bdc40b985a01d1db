/*
 * Adds the key and value of each MetaInformation element to the proxy; an element missing either
 * attribute is reported, quoting its text, and skipped.
 */
#include "MetaInformationScanner.h"

#include "ModHostDiag.h"
#include "PluginProxy.h"

#include <cstring>

namespace PluginFramework {

bool MetaInformationScanner::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*)
{
    if (strcmp(element.Name(), "MetaInformation") != 0) {
        return false;
    }
    const char* text = element.GetText() != nullptr ? element.GetText() : "";
    const char* key = element.Attribute("key");
    if (key == nullptr) {
        PLUGIN_ERROR("'key' attribute is missing on node %s", text);
        return false;
    }
    const char* value = element.Attribute("value");
    if (value == nullptr) {
        PLUGIN_ERROR("'value' attribute is missing on node %s", text);
        return false;
    }
    m_rProxy.addMetaInformation(key, value);
    // Returning false keeps tinyxml2 from visiting the element's children.
    return false;
}

} // namespace PluginFramework
