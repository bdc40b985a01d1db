#ifndef PLUGINFRAMEWORK_MANIFEST_SCANNER_H
#define PLUGINFRAMEWORK_MANIFEST_SCANNER_H
// Visits the entries of a manifest directory: scans every manifest into
// proxies and tells the walk whether to enter a subdirectory.
#include "THmiList.h"

namespace PluginFramework {

class ManifestReport;
class PluginProxy;

class ManifestScanner {
public:
    // The manifests' findings go to 'report' as well (when given).
    explicit ManifestScanner(bool recursive, ManifestReport* report = nullptr)
        : m_bRecursive(recursive), m_pReport(report)
    {
    }

    // Offers one directory entry. 'stepInto' tells whether a directory
    // should be entered. Returns true to go on with the walk.
    bool visit(const char* szPath, bool& stepInto);
    // The proxies collected so far, in collection order (still owned by the
    // caller of the scan).
    THmiList<PluginProxy*>& getLoadedProxies() { return m_proxies; }

private:
    bool m_bRecursive;
    ManifestReport* m_pReport;
    THmiList<PluginProxy*> m_proxies;
};

} // namespace PluginFramework

#endif
