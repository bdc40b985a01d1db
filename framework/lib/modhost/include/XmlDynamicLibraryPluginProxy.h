#ifndef PLUGINFRAMEWORK_XML_DYNAMIC_LIBRARY_PLUGIN_PROXY_H
#define PLUGINFRAMEWORK_XML_DYNAMIC_LIBRARY_PLUGIN_PROXY_H
// A dynamic-library proxy described by a manifest; it can read its version,
// autostart delay, dependencies and metadata again from that manifest.
#include "DynamicLibraryPluginProxy.h"

#include <tinyxml2.h>

namespace PluginFramework {

class XmlDynamicLibraryPluginProxy : public DynamicLibraryPluginProxy, public tinyxml2::XMLVisitor {
public:
    XmlDynamicLibraryPluginProxy(const char* szExportedSymbolName, const char* szInterface, DynamicLibrary* library,
                                 const char* szManifest);

    // Parses the manifest again and re-reads the Plugin element that
    // describes this proxy; false when the manifest cannot be parsed.
    bool reloadMetaInformation() override;
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

    const char* getManifest() const { return m_strManifest.c_str(); }
    // The line a failed load prints (after "[ERROR] "): "Plugin I of manifest
    // M not loaded from L: REASON".
    CHmiStringA describeLoadFailure(const char* szReason) const;

protected:
    // A failed load adds one line naming the plugin, its manifest, its
    // library and the reason, once per failure.
    unsigned int loadInternal() override;

private:
    CHmiStringA m_strManifest;
    CHmiStringA m_strBundleSymbol; // enclosing Bundle while re-reading
};

} // namespace PluginFramework

#endif
