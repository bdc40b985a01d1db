#ifndef PLUGINFRAMEWORK_DYNAMIC_LIBRARY_PLUGIN_PROXY_H
#define PLUGINFRAMEWORK_DYNAMIC_LIBRARY_PLUGIN_PROXY_H
// A proxy whose plugin is made by the factory record "<symbol>Struct" of a
// shared library (PluginFactoryRecord.h).
#include "PluginProxy.h"
#include "THmiString.h"

namespace PluginFramework {

class DynamicLibrary;
class IPlugin;
struct SPluginFactoryRecord;

class DynamicLibraryPluginProxy : public PluginProxy {
public:
    // Takes ownership of 'library' (may be null: loading then fails).
    DynamicLibraryPluginProxy(const char* szExportedSymbolName, const char* szInterface, DynamicLibrary* library);
    ~DynamicLibraryPluginProxy() override;

    DynamicLibrary* getLibrary() const { return m_pLibrary; }
    const char* getPluginStructName() const { return m_strStructName.c_str(); }
    IPlugin* getPlugin() const { return m_pIPlugin; }

protected:
    unsigned int loadInternal() override;
    unsigned int startInternal(IDependencyResolver& resolver) override;
    unsigned int stopInternal(IDependencyResolver& resolver) override;
    unsigned int unloadInternal() override;

private:
    void destroyPlugin();

    IPlugin* m_pIPlugin;
    void* m_pHandle;
    const SPluginFactoryRecord* m_pRecord;
    DynamicLibrary* m_pLibrary;
    CHmiStringA m_strStructName;
};

} // namespace PluginFramework

#endif
