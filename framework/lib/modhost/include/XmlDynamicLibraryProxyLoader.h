#ifndef PLUGINFRAMEWORK_XML_DYNAMIC_LIBRARY_PROXY_LOADER_H
#define PLUGINFRAMEWORK_XML_DYNAMIC_LIBRARY_PROXY_LOADER_H
// Loads plugin manifests (files ending in ".xml") from a directory or a file
// and registers the proxies they describe. Nothing is started.
namespace PluginFramework {

class IPluginProxyRegistry;
class ManifestReport;

class XmlDynamicLibraryProxyLoader {
public:
    // Walks the directory (subdirectories only when 'recursive'); every
    // manifest's proxies are registered with 'registry' once the walk ends.
    // The manifests' findings go to 'report' as well (when given).
    static void load(const char* szDirectory, IPluginProxyRegistry& registry, bool recursive,
                     ManifestReport* report = nullptr);
    static void loadFile(const char* szFile, IPluginProxyRegistry& registry, ManifestReport* report = nullptr);
};

} // namespace PluginFramework

#endif
