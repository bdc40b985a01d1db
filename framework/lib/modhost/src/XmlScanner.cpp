/*
 * Reads one plugin manifest and turns its Bundle and Plugin elements into
 * XmlDynamicLibraryPluginProxy objects appended to a list the caller owns. scan loads the
 * document, checks its vocabulary into the report, then walks it as a tinyxml2 visitor. A Bundle
 * fixes the library path, symbol and interface used by the Plugin elements inside it. Each Plugin
 * gets its own proxy with version, autostart delay, dependencies, meta information and a hard
 * dependency on the bundle's symbol. Library paths get a "lib" prefix and ".so" suffix and are
 * looked up next to the manifest, then in a platform folder.
 */
#include "XmlScanner.h"

#include "DependencyScanner.h"
#include "DynamicLibrary.h"
#include "ManifestReport.h"
#include "ManifestVocabulary.h"
#include "MetaInformationScanner.h"
#include "ModHostDiag.h"
#include "XmlDynamicLibraryPluginProxy.h"

#include <boost/filesystem.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fs = boost::filesystem;

namespace PluginFramework {

// Platform directories below a manifest's directory that hold the libraries
// of this build's target when they are not next to the manifest.
const char* const XmlScanner::PLATFORM_DIRECTORY = "LINUX";
#if defined(__x86_64__)
// Chosen at compile time from the target architecture; a build for any other architecture stops
// with an error.
const char* const XmlScanner::PLATFORM_ARCH_DIRECTORY = "LINUX_X86_64";
#elif defined(__aarch64__)
const char* const XmlScanner::PLATFORM_ARCH_DIRECTORY = "LINUX_AARCH64";
#elif defined(__arm__)
const char* const XmlScanner::PLATFORM_ARCH_DIRECTORY = "LINUX_ARMV7L";
#elif defined(__i386__)
const char* const XmlScanner::PLATFORM_ARCH_DIRECTORY = "LINUX_I686";
#else
#error "name the platform library directory of this architecture"
#endif

namespace {
const char* const LIBRARY_PREFIX = "lib";
const char* const LIBRARY_SUFFIX = ".so";

const char* elementText(const tinyxml2::XMLElement& element)
{
    const char* text = element.GetText();
    return text != nullptr ? text : "";
}

// An empty path, or any filesystem error, counts as not existing.
bool pathExists(const std::string& path)
{
    boost::system::error_code ec;
    return !path.empty() && fs::exists(fs::path(path), ec);
}

bool isDirectory(const fs::path& path)
{
    boost::system::error_code ec;
    return fs::is_directory(path, ec);
}

// Position where the file name starts (after the last '/', or without any
// '/' after the last '\').
size_t fileNameStart(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        slash = path.rfind('\\');
    }
    return slash == std::string::npos ? 0 : slash + 1;
}
} // namespace

// The proxy list is held by reference, so it must outlive the scanner; report may be null.
XmlScanner::XmlScanner(const char* szFile, THmiList<PluginProxy*>& proxies, ManifestReport* report)
    : m_strFile(szFile), m_rProxies(proxies), m_pReport(report)
{
}

// Returns an empty string when the document loaded and has a root element; otherwise it returns a
// message saying why the manifest yields no plugins.
CHmiStringA XmlScanner::loadDocument(tinyxml2::XMLDocument& document, const char* szFile)
{
    const tinyxml2::XMLError rc = document.LoadFile(szFile);
    // A manifest that cannot be read yields no proxies. Say so: otherwise its
    // plugins are simply missing and nothing tells why.
    char text[64];
    if (rc == tinyxml2::XML_ERROR_FILE_NOT_FOUND || rc == tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED ||
        rc == tinyxml2::XML_ERROR_FILE_READ_ERROR) {
        return CHmiStringA("Manifest ") + szFile + " cannot be read; its plugins are not loaded";
    }
    if (rc == tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
        return CHmiStringA("Manifest ") + szFile + " is empty; it describes no plugins";
    }
    if (rc != tinyxml2::XML_SUCCESS) {
        snprintf(text, sizeof text, "%d", document.ErrorLineNum());
        return CHmiStringA("Manifest ") + szFile + " is not well-formed XML (line " + text + ": " +
               tinyxml2::XMLDocument::ErrorIDToName(rc) + "); its plugins are not loaded";
    }
    if (document.RootElement() == nullptr) {
        return CHmiStringA("Manifest ") + szFile + " has no root element; its plugins are not loaded";
    }
    return CHmiStringA();
}

void XmlScanner::scan()
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const CHmiStringA why = loadDocument(document, m_strFile.c_str());
    if (!why.isEmpty()) {
        PLUGIN_ERROR("%s", why.c_str());
        return;
    }
    tinyxml2::XMLElement* root = document.RootElement();
    // What the manifest says that is not read as written, before its plugins.
    ManifestReport echoOnly;
    ManifestVocabulary::check(document, m_strFile.c_str(), m_pReport != nullptr ? *m_pReport : echoOnly);
    root->Accept(this);
}

// A Bundle's children are visited only when the bundle was accepted. A Plugin's children are never
// walked here, because readDepsAndMetaInfos reads them. All other elements are walked into.
bool XmlScanner::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*)
{
    const char* name = element.Name();
    if (strcmp(name, "Bundle") == 0) {
        return handleBundle(element);
    }
    if (strcmp(name, "Plugin") == 0) {
        handlePlugin(element);
        return false;
    }
    return true;
}

bool XmlScanner::handleBundle(const tinyxml2::XMLElement& element)
{
    const char* path = element.Attribute("path");
    if (path == nullptr) {
        PLUGIN_ERROR("'path' attribute is missing on bundle node %s", elementText(element));
        return false;
    }
    const char* symbol = element.Attribute("exportedSymbolName");
    const char* iface = element.Attribute("implementedInterface");
    m_strBundleSymbol = symbol != nullptr ? symbol : "";
    m_strBundleInterface = iface != nullptr ? iface : "";
    // Example: path="mhtest_plugins" becomes "libmhtest_plugins.so" and is then looked up beside
    // the manifest and in its platform folders.
    m_strBundlePath = getOsArchSpecificLibraryPath(adjustSuffix(adjustPrefix(CHmiStringA(path))), m_strFile);
    if (!pathExists(m_strBundlePath.str())) {
        PLUGIN_ERROR("Did not find the specified bundle library file: %s", m_strBundlePath.c_str());
        const fs::path folder = fs::path(m_strFile.str()).parent_path();
        PLUGIN_ERROR("Manifest %s: bundle library of path \"%s\" not found in %s (nor in its %s or %s folder); "
                     "the bundle's plugins are not loaded",
                     m_strFile.c_str(), path, folder.empty() ? "." : folder.string().c_str(), PLATFORM_DIRECTORY,
                     PLATFORM_ARCH_DIRECTORY);
        // Clearing path and symbol makes any later Plugin be rejected by handlePlugin until a
        // valid Bundle follows; returning false also skips this bundle's children.
        m_strBundlePath.makeEmpty();
        m_strBundleSymbol.makeEmpty();
        return false;
    }
    // Without exportedSymbolName, the bundle gets no proxy of its own and its plugins get no
    // bundle dependency.
    if (symbol != nullptr) {
        m_rProxies.addTail(createBundleProxy(element));
    }
    return true;
}

void XmlScanner::handlePlugin(const tinyxml2::XMLElement& element)
{
    // Empty until a Bundle is accepted, and emptied again when one is rejected.
    if (m_strBundlePath.isEmpty()) {
        PLUGIN_ERROR("'Plugin' node without enclosing bundle in file %s", m_strFile.c_str());
        return;
    }
    const char* symbol = element.Attribute("exportedSymbolName");
    if (symbol == nullptr) {
        PLUGIN_ERROR("'exportedSymbolName' attribute is missing on plugin node %s", elementText(element));
        return;
    }
    const char* iface = element.Attribute("implementedInterface");
    // Without implementedInterface, the symbol doubles as the interface name.
    XmlDynamicLibraryPluginProxy* proxy = createProxy(symbol, iface != nullptr ? iface : symbol);
    if (scanPluginXmlAndInsert(proxy, element) && !m_strBundleSymbol.isEmpty()) {
        // Added after the scan because readDepsAndMetaInfos clears the dependencies first; if the
        // scan failed, the proxy has already been deleted.
        proxy->addDependency(m_strBundleSymbol.c_str(), Version(1, 0, 0, "0"), DependencyHard);
    }
}

XmlDynamicLibraryPluginProxy* XmlScanner::createBundleProxy(const tinyxml2::XMLElement& element)
{
    XmlDynamicLibraryPluginProxy* proxy = createProxy(m_strBundleSymbol.c_str(), m_strBundleInterface.c_str());
    // A bundle's interface is its symbol name by rule, not its class's name.
    proxy->setCheckInterfaceName(false);
    readDepsAndMetaInfos(*proxy, element);
    return proxy;
}

XmlDynamicLibraryPluginProxy* XmlScanner::createProxy(const char* szSymbol, const char* szInterface)
{
    // Every proxy gets its own DynamicLibrary object for the current bundle path.
    return new XmlDynamicLibraryPluginProxy(szSymbol, szInterface, new DynamicLibrary(m_strBundlePath.c_str()),
                                            m_strFile.c_str());
}

// Fails only on a missing version attribute, and in that case nothing else is read.
bool XmlScanner::scanPluginXml(XmlDynamicLibraryPluginProxy& proxy, const tinyxml2::XMLElement& element)
{
    const char* version = element.Attribute("version");
    if (version == nullptr) {
        PLUGIN_ERROR("'version' attribute is missing on node %s", elementText(element));
        return false;
    }
    proxy.setVersion(version);
    const char* delay = element.Attribute("autostartDelay");
    if (delay != nullptr) {
        proxy.setAutostartDelay(readAutostartDelay(delay));
    }
    readDepsAndMetaInfos(proxy, element);
    return true;
}

// Examples: "250ms" gives 250, "abc" gives 0, and a value beyond int such as "99999999999" gives
// INT_MAX.
int XmlScanner::readAutostartDelay(const char* szText)
{
    // Leading decimal digits as atoi reads them, kept within int.
    long value = strtol(szText != nullptr ? szText : "", nullptr, 10);
    if (value > INT_MAX) {
        value = INT_MAX;
    } else if (value < INT_MIN) {
        value = INT_MIN;
    }
    return static_cast<int>(value);
}

// Takes ownership: on failure the proxy is deleted, so the caller must not touch it after false.
bool XmlScanner::scanPluginXmlAndInsert(XmlDynamicLibraryPluginProxy* proxy, const tinyxml2::XMLElement& element)
{
    if (!scanPluginXml(*proxy, element)) {
        delete proxy;
        return false;
    }
    m_rProxies.addTail(proxy);
    return true;
}

// Both sets are cleared before filling, so a rescan replaces entries rather than adding to them.
// Dependencies are read in a first pass over the children and meta information in a second pass.
void XmlScanner::readDepsAndMetaInfos(PluginProxy& proxy, const tinyxml2::XMLElement& element)
{
    proxy.clearDependencies();
    DependencyScanner dependencies(proxy);
    visitAllChildren(element, dependencies);
    proxy.clearMetaInformation();
    MetaInformationScanner metaInformation(proxy);
    visitAllChildren(element, metaInformation);
}

// Only direct child elements are reached, each given to VisitEnter alone; grandchildren and
// VisitExit are never reached through this.
void XmlScanner::visitAllChildren(const tinyxml2::XMLElement& element, tinyxml2::XMLVisitor& visitor)
{
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        visitor.VisitEnter(*child, child->FirstAttribute());
    }
}

// Examples: "foo" becomes "libfoo", "/foo" becomes "/libfoo", and "dir/foo" becomes "dir/libfoo".
// "dir\foo" also becomes "dir/libfoo", since the separator is rewritten as '/'. A name already
// starting with "lib" is returned unchanged.
CHmiStringA XmlScanner::adjustPrefix(const CHmiStringA& path)
{
    const std::string& text = path.str();
    const size_t nameAt = fileNameStart(text);
    const std::string name = text.substr(nameAt);
    if (name.compare(0, strlen(LIBRARY_PREFIX), LIBRARY_PREFIX) == 0) {
        return path;
    }
    if (nameAt == 0) {
        return CHmiStringA((LIBRARY_PREFIX + name).c_str());
    }
    // The parent keeps its own separator only when it is the root ("/").
    const std::string parent = nameAt == 1 ? text.substr(0, 1) : text.substr(0, nameAt - 1);
    const std::string joined = (parent == "/" ? parent : parent + "/") + LIBRARY_PREFIX + name;
    return CHmiStringA(joined.c_str());
}

CHmiStringA XmlScanner::adjustSuffix(const CHmiStringA& path)
{
    // Only a dot inside the file name starts an extension: "../dir/libfoo"
    // has none and becomes "../dir/libfoo.so".
    const std::string& text = path.str();
    const size_t nameAt = fileNameStart(text);
    const size_t dot = text.rfind('.');
    // A dot at the very start of the file name is not an extension, so ".foo" becomes ".foo.so",
    // while "libfoo.dll" becomes "libfoo.so".
    if (dot != std::string::npos && dot >= nameAt + 1) {
        if (text.compare(dot, std::string::npos, LIBRARY_SUFFIX) == 0) {
            return path;
        }
        return CHmiStringA((text.substr(0, dot) + LIBRARY_SUFFIX).c_str());
    }
    return CHmiStringA((text + LIBRARY_SUFFIX).c_str());
}

// Any ':' counts, so a drive-letter path such as "C:foo" is treated as absolute too.
bool XmlScanner::isAbsolute(const CHmiStringA& path)
{
    return path.getAt(0) == '/' || path.find(':') >= 0;
}

// Lookup order: first the path beside the manifest. If it is absent there and a LINUX entry
// exists, LINUX/path is tried when LINUX is a directory. Only if no LINUX entry exists is the
// architecture folder tried. The found path is returned only if it exists, else the input is
// returned unchanged. Absolute paths and manifests without a directory part return the input at
// once.
CHmiStringA XmlScanner::getOsArchSpecificLibraryPath(const CHmiStringA& path, const CHmiStringA& manifest)
{
    if (isAbsolute(path)) {
        return path;
    }
    const fs::path directory = fs::path(manifest.str()).parent_path();
    if (directory.empty()) {
        return path;
    }
    boost::system::error_code ec;
    fs::path candidate = directory / path.str();
    if (!fs::exists(candidate, ec)) {
        const fs::path platform = directory / PLATFORM_DIRECTORY;
        if (fs::exists(platform, ec)) {
            if (isDirectory(platform)) {
                candidate = platform / path.str();
            }
        } else {
            const fs::path platformArch = directory / PLATFORM_ARCH_DIRECTORY;
            if (isDirectory(platformArch)) {
                candidate = platformArch / path.str();
            }
        }
    }
    if (fs::exists(candidate, ec)) {
        return CHmiStringA(candidate.string().c_str());
    }
    return path;
}

} // namespace PluginFramework
