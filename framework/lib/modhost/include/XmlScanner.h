#ifndef PLUGINFRAMEWORK_XML_SCANNER_H
#define PLUGINFRAMEWORK_XML_SCANNER_H
// Scans one plugin manifest into proxies.
//
//   <AnyRoot>
//     <Bundle path="foo" [exportedSymbolName="B" implementedInterface="IB"]>
//       <Plugin exportedSymbolName="X" [implementedInterface="IX"] version="1.2.3.q" [autostartDelay="0"]>
//         <Dependency requiredInterface="IY" [minVersion="1.0.0.0"] [type="hard"]/>
//         <MetaInformation key="k" value="v"/>
//       </Plugin>
//     </Bundle>
//   </AnyRoot>
//
// A bundle's library path gets the prefix "lib" and the suffix ".so" and is
// looked up next to the manifest, falling back to the platform directories
// below it: "LINUX" (PLATFORM_DIRECTORY), or, when that does not exist,
// "LINUX_X86_64" (PLATFORM_ARCH_DIRECTORY; the architecture part follows the
// build's target: X86_64, AARCH64, ARMV7L, I686).
//
// Broken elements are reported ("[ERROR] " lines) and skipped; the rest of the
// manifest is still read. Before its elements are read, the manifest is
// checked against what the scanner reads (ManifestVocabulary): each place it
// passes over is printed as "FILE:LINE: warning: ..." and added to the report
// given to the constructor.
#include "THmiList.h"
#include "THmiString.h"

#include <tinyxml2.h>

namespace PluginFramework {

class ManifestReport;
class PluginProxy;
class XmlDynamicLibraryPluginProxy;

class XmlScanner : public tinyxml2::XMLVisitor {
public:
    static const char* const PLATFORM_DIRECTORY;
    static const char* const PLATFORM_ARCH_DIRECTORY;

    // Appends the proxies it makes to 'proxies' (ownership passes with them)
    // and the manifest's findings to 'report' (when given).
    XmlScanner(const char* szFile, THmiList<PluginProxy*>& proxies, ManifestReport* report = nullptr);

    // Parses the manifest and visits it; a file that cannot be parsed or has
    // no root element yields nothing.
    void scan();
    // Loads the manifest into 'document' as scan does: empty when it has a
    // root element, else the line scan prints (after "[ERROR] ") for it:
    // cannot be read, empty, not well-formed (with the parser's line and
    // error name), no root element.
    static CHmiStringA loadDocument(tinyxml2::XMLDocument& document, const char* szFile);
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

    // Reads version, autostart delay, dependencies and metadata of a Plugin
    // element into the proxy; false (after an error line) without version.
    static bool scanPluginXml(XmlDynamicLibraryPluginProxy& proxy, const tinyxml2::XMLElement& element);
    // The autostart delay of an autostartDelay text: its leading decimal
    // number as atoi reads it (0 without one), kept within int.
    static int readAutostartDelay(const char* szText);
    // Replaces the proxy's dependencies and metadata by the element's
    // Dependency and MetaInformation children.
    static void readDepsAndMetaInfos(PluginProxy& proxy, const tinyxml2::XMLElement& element);
    // Offers every direct child of 'element' to 'visitor'.
    static void visitAllChildren(const tinyxml2::XMLElement& element, tinyxml2::XMLVisitor& visitor);

    static CHmiStringA adjustPrefix(const CHmiStringA& path);
    static CHmiStringA adjustSuffix(const CHmiStringA& path);
    static CHmiStringA getOsArchSpecificLibraryPath(const CHmiStringA& path, const CHmiStringA& manifest);
    static bool isAbsolute(const CHmiStringA& path);

private:
    bool handleBundle(const tinyxml2::XMLElement& element);
    void handlePlugin(const tinyxml2::XMLElement& element);
    XmlDynamicLibraryPluginProxy* createBundleProxy(const tinyxml2::XMLElement& element);
    XmlDynamicLibraryPluginProxy* createProxy(const char* szSymbol, const char* szInterface);
    bool scanPluginXmlAndInsert(XmlDynamicLibraryPluginProxy* proxy, const tinyxml2::XMLElement& element);

    CHmiStringA m_strFile;
    THmiList<PluginProxy*>& m_rProxies;
    ManifestReport* m_pReport;
    CHmiStringA m_strBundleSymbol;
    CHmiStringA m_strBundleInterface;
    CHmiStringA m_strBundlePath;
};

} // namespace PluginFramework

#endif
