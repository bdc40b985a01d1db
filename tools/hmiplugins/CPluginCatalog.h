#ifndef CPLUGIN_CATALOG_H
#define CPLUGIN_CATALOG_H
// CPluginCatalog: the plugins of a manifest directory as the plugin manager
// would register them, read with the library's own scanner (XmlScanner),
// each with the manifest file and line it came from.
//
// Manifests are taken in name order (the host takes them in the order the
// directory lists them); several directories in the order they are scanned,
// as the host loads its plugin folders. A manifest the scanner skips
// (unreadable, not well-formed, no root element), the manifest's findings
// (ManifestVocabulary, as the host's load prints them) and every line the
// scanner reports while it reads an element become problems with the file and
// the element's line.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PluginFramework {
class XmlDynamicLibraryPluginProxy;
}

struct SPluginProblem {
    std::string file;
    int line; // 0: the file as a whole
    std::string text;
    // "warning" or "error" for the manifest checks the host prints the same
    // way ("FILE:LINE: warning: TEXT"); empty for the others.
    std::string severity;
};

struct SPluginEntry {
    // Owned by the catalog.
    PluginFramework::XmlDynamicLibraryPluginProxy* pProxy;
    std::string manifest;
    int line;
    // A bundle that is a plugin itself (exportedSymbolName on <Bundle>).
    bool bBundle;
    // The line of each Dependency element by its required interface.
    std::map<std::string, int> dependencyLines;
};

class CPluginCatalog {
public:
    CPluginCatalog();
    ~CPluginCatalog();
    CPluginCatalog(const CPluginCatalog&) = delete;
    CPluginCatalog& operator=(const CPluginCatalog&) = delete;

    // Reads every manifest of the directory (and of its subdirectories with
    // 'recursive'), after those of earlier scans. False, with the reason, when
    // the directory cannot be read.
    bool scan(const std::string& directory, bool recursive, std::string& why);

    const std::vector<SPluginEntry>& plugins() const { return m_plugins; }
    const std::vector<SPluginProblem>& problems() const { return m_problems; }
    const std::vector<std::string>& manifests() const { return m_manifests; }

private:
    void scanManifest(const std::string& file);

    std::vector<SPluginEntry> m_plugins;
    std::vector<SPluginProblem> m_problems;
    std::vector<std::string> m_manifests;
};

#endif
