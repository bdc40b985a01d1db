/*
 * Finds plugin manifests on disk and registers the proxies they describe. A ManifestScanner is
 * given each path, either from a directory walk or as a single file. It decides whether to step
 * into directories and collects the proxies, which registerAll then hands to the registry.
 */
#include "XmlDynamicLibraryProxyLoader.h"

#include "IPluginProxyRegistry.h"
#include "ManifestScanner.h"
#include "ModHostDiag.h"
#include "PluginProxy.h"

#include <boost/filesystem.hpp>

#include <string>

namespace fs = boost::filesystem;

namespace PluginFramework {

namespace {
// Empties the list. A proxy the registry refuses is logged and deleted here; an accepted one is
// not deleted here.
void registerAll(THmiList<PluginProxy*>& proxies, IPluginProxyRegistry& registry)
{
    while (!proxies.isEmpty()) {
        PluginProxy* proxy = proxies.removeHead();
        if (registry.registerProxy(proxy) != PluginOk) {
            PLUGIN_ERROR("Could not register proxy '%s'", proxy->getImplementedInterface());
            delete proxy;
        }
    }
}
} // namespace

void XmlDynamicLibraryProxyLoader::load(const char* szDirectory, IPluginProxyRegistry& registry, bool recursive,
                                        ManifestReport* report)
{
    boost::system::error_code ec;
    const fs::path directory(szDirectory != nullptr ? szDirectory : "");
    if (!fs::exists(directory, ec)) {
        PLUGIN_ERROR("Given directory does not exist: %s", szDirectory != nullptr ? szDirectory : "");
        return;
    }
    ManifestScanner scanner(recursive, report);
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    // The walk ends on the first iterator error or when the scanner returns false; proxies found
    // before that point are still registered.
    while (!ec && it != end) {
        bool stepInto = false;
        const std::string path = it->path().string();
        if (!scanner.visit(path.c_str(), stepInto)) {
            break;
        }
        // Without this, the iterator would descend into a directory that the scanner chose to
        // skip.
        if (!stepInto) {
            it.disable_recursion_pending();
        }
        it.increment(ec);
    }
    registerAll(scanner.getLoadedProxies(), registry);
}

void XmlDynamicLibraryProxyLoader::loadFile(const char* szFile, IPluginProxyRegistry& registry,
                                            ManifestReport* report)
{
    boost::system::error_code ec;
    if (szFile == nullptr || !fs::exists(fs::path(szFile), ec)) {
        PLUGIN_ERROR("Given file does not exist: %s", szFile != nullptr ? szFile : "");
        return;
    }
    ManifestScanner scanner(false, report);
    bool stepInto = false;
    // The result of the visit is ignored: whatever the scanner collected is registered.
    scanner.visit(szFile, stepInto);
    registerAll(scanner.getLoadedProxies(), registry);
}

} // namespace PluginFramework
