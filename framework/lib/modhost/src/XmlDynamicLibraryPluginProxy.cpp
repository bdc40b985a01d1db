/*
 * Proxy for a plugin in a dynamic library whose description comes from an XML manifest. Loading
 * goes through the base proxy, and a failure is logged once with the manifest's path.
 * reloadMetaInformation parses the manifest again under the state lock and walks it as a tinyxml2
 * visitor. There VisitEnter remembers the bundle's symbol and rescans only the Plugin element
 * whose symbol and interface match this proxy.
 */
#include "XmlDynamicLibraryPluginProxy.h"

#include "CHmiSingleLock.h"
#include "DynamicLibrary.h"
#include "ModHostDiag.h"
#include "XmlScanner.h"

#include <cstring>

namespace PluginFramework {

XmlDynamicLibraryPluginProxy::XmlDynamicLibraryPluginProxy(const char* szExportedSymbolName, const char* szInterface,
                                                           DynamicLibrary* library, const char* szManifest)
    : DynamicLibraryPluginProxy(szExportedSymbolName, szInterface, library), m_strManifest(szManifest)
{
    setOrigin(szManifest);
}

unsigned int XmlDynamicLibraryPluginProxy::loadInternal()
{
    // The error is logged only when this call turns a proxy that had not failed into a failed one,
    // so repeated load attempts after a failure stay silent.
    const bool bFailedBefore = hasLoadFailed();
    const unsigned int rv = DynamicLibraryPluginProxy::loadInternal();
    if (rv != PluginOk && !bFailedBefore) {
        PLUGIN_ERROR("%s", describeLoadFailure(getLoadError()).c_str());
    }
    return rv;
}

CHmiStringA XmlDynamicLibraryPluginProxy::describeLoadFailure(const char* szReason) const
{
    return CHmiStringA("Plugin ") + getImplementedInterface() + " of manifest " + m_strManifest + " not loaded from " +
           (getLibrary() != nullptr ? getLibrary()->getPath() : "") + ": " + (szReason != nullptr ? szReason : "");
}

bool XmlDynamicLibraryPluginProxy::reloadMetaInformation()
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.LoadFile(m_strManifest.c_str()) != tinyxml2::XML_SUCCESS || document.RootElement() == nullptr) {
        return false;
    }
    CHmiSingleLock lock(getStateLock());
    // The manifest may name another symbol or interface now: try the library again.
    forgetLoadFailure();
    // Cleared so that a Bundle element without exportedSymbolName leaves no hard dependency on an
    // earlier bundle's symbol.
    m_strBundleSymbol.makeEmpty();
    document.RootElement()->Accept(this);
    return true;
}

bool XmlDynamicLibraryPluginProxy::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*)
{
    const char* name = element.Name();
    if (strcmp(name, "Bundle") == 0) {
        const char* symbol = element.Attribute("exportedSymbolName");
        m_strBundleSymbol = symbol != nullptr ? symbol : "";
        return true;
    }
    if (strcmp(name, "Plugin") != 0) {
        return true;
    }
    const char* symbol = element.Attribute("exportedSymbolName");
    if (symbol == nullptr) {
        return false;
    }
    const char* iface = element.Attribute("implementedInterface");
    if (iface == nullptr) {
        iface = symbol;
    }
    // Example: symbol "Alpha" matches a proxy whose plugin struct name is "AlphaStruct".
    if (implementsInterface(iface) && (CHmiStringA(symbol) + "Struct") == CHmiStringA(getPluginStructName())) {
        // The bundle's hard dependency is not part of the Plugin element:
        // give it back after the element's dependencies were read again.
        if (XmlScanner::scanPluginXml(*this, element) && !m_strBundleSymbol.isEmpty()) {
            addDependency(m_strBundleSymbol.c_str(), Version(1, 0, 0, "0"), DependencyHard);
        }
    }
    // Returning false keeps the walk out of this Plugin's children; its dependencies and meta
    // information are read by XmlScanner::scanPluginXml instead.
    return false;
}

} // namespace PluginFramework
