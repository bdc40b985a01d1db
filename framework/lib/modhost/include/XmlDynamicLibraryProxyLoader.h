#ifndef PLUGINFRAMEWORK_XML_DYNAMIC_LIBRARY_PROXY_LOADER_H
#define PLUGINFRAMEWORK_XML_DYNAMIC_LIBRARY_PROXY_LOADER_H
// Loads plugin manifests (files ending in ".xml") from a directory or a file
// and registers the proxies they describe. Nothing is started.
namespace PluginFramework {

class IPluginProxyRegistry;

class XmlDynamicLibraryProxyLoader {
public:
    // Walks the directory (subdirectories only when 'recursive'); every
    // manifest's proxies are registered with 'registry' once the walk ends.
    static void load(const char* szDirectory, IPluginProxyRegistry& registry, bool recursive);
    static void loadFile(const char* szFile, IPluginProxyRegistry& registry);
};

} // namespace PluginFramework

#endif
