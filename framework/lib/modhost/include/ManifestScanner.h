#ifndef PLUGINFRAMEWORK_MANIFEST_SCANNER_H
#define PLUGINFRAMEWORK_MANIFEST_SCANNER_H
// Visits the entries of a manifest directory: scans every manifest into
// proxies and tells the walk whether to enter a subdirectory.
#include "THmiList.h"

namespace PluginFramework {

class PluginProxy;

class ManifestScanner {
public:
    explicit ManifestScanner(bool recursive) : m_bRecursive(recursive) {}

    // Offers one directory entry. 'stepInto' tells whether a directory
    // should be entered. Returns true to go on with the walk.
    bool visit(const char* szPath, bool& stepInto);
    // The proxies collected so far, in collection order (still owned by the
    // caller of the scan).
    THmiList<PluginProxy*>& getLoadedProxies() { return m_proxies; }

private:
    bool m_bRecursive;
    THmiList<PluginProxy*> m_proxies;
};

} // namespace PluginFramework

#endif
