#ifndef PLUGINFRAMEWORK_IPLUGIN_PROXY_H
#define PLUGINFRAMEWORK_IPLUGIN_PROXY_H
// What users may ask of a plugin proxy.
namespace PluginFramework {

class Version;

class IPluginProxy {
public:
    virtual ~IPluginProxy() {}
    virtual const Version& getVersion() const = 0;
    virtual const char* getImplementedInterface() const = 0;
    // The value of a metadata key, or null.
    virtual const char* getMetaInformation(const char* key) const = 0;
};

} // namespace PluginFramework

#endif
