#include "DynamicLibraryPluginProxy.h"

#include "DynamicLibrary.h"
#include "ModHostDiag.h"
#include "PluginFactoryRecord.h"

#include <cstring>

namespace PluginFramework {

DynamicLibraryPluginProxy::DynamicLibraryPluginProxy(const char* szExportedSymbolName, const char* szInterface,
                                                     DynamicLibrary* library)
    : PluginProxy(szInterface), m_pIPlugin(nullptr), m_pHandle(nullptr), m_pRecord(nullptr), m_pLibrary(library),
      m_strStructName(CHmiStringA(szExportedSymbolName) + "Struct")
{
}

DynamicLibraryPluginProxy::~DynamicLibraryPluginProxy()
{
    delete m_pLibrary;
}

unsigned int DynamicLibraryPluginProxy::loadInternal()
{
    if (m_pLibrary == nullptr) {
        PLUGIN_ERROR("library is not valid");
        return PluginError;
    }
    if (!m_pLibrary->load()) {
        PLUGIN_ERROR("Could not load file %s", m_pLibrary->getPath());
        return PluginError;
    }
    const SPluginFactoryRecord* record =
        static_cast<const SPluginFactoryRecord*>(m_pLibrary->getSymbol(m_strStructName.c_str()));
    if (record == nullptr) {
        PLUGIN_ERROR("Could not find plugin interface symbol %s in library %s", m_strStructName.c_str(),
                     m_pLibrary->getPath());
        m_pLibrary->unload();
        return PluginError;
    }
    if (record->compiler == nullptr || strcmp(record->compiler, MODHOST_COMPILER_ID) != 0) {
        PLUGIN_ERROR("compiler do not match");
        PLUGIN_ERROR("our compiler is %s", MODHOST_COMPILER_ID);
        PLUGIN_ERROR("remote compiler is %s", record->compiler != nullptr ? record->compiler : "");
        m_pLibrary->unload();
        return PluginError;
    }
    void* instance = nullptr;
    IPlugin* plugin = nullptr;
    void* handle = nullptr;
    if (record->create != nullptr) {
        record->create(&instance, &plugin, &handle);
    }
    if (instance == nullptr || plugin == nullptr || handle == nullptr) {
        PLUGIN_ERROR("No plugin instance was created by factory method for plugin %s.", getImplementedInterface());
        if (handle != nullptr && record->destroy != nullptr) {
            record->destroy(handle);
        }
        m_pLibrary->unload();
        return PluginError;
    }
    m_pRecord = record;
    m_pIPlugin = plugin;
    m_pHandle = handle;
    setConcretePluginPointer(instance);
    return PluginOk;
}

unsigned int DynamicLibraryPluginProxy::startInternal(IDependencyResolver& resolver)
{
    if (m_pIPlugin == nullptr || m_pIPlugin->start(resolver) != PluginOk) {
        PLUGIN_ERROR("Plugin %s had a problem during startup.", getImplementedInterface());
        return PluginError;
    }
    return PluginOk;
}

unsigned int DynamicLibraryPluginProxy::stopInternal(IDependencyResolver& resolver)
{
    if (m_pIPlugin == nullptr || m_pIPlugin->stop(resolver) != PluginOk) {
        PLUGIN_ERROR("Plugin %s had a problem during shutdown.", getImplementedInterface());
        return PluginError;
    }
    return PluginOk;
}

void DynamicLibraryPluginProxy::destroyPlugin()
{
    if (m_pRecord != nullptr) {
        if (m_pRecord->destroy != nullptr) {
            m_pRecord->destroy(m_pHandle);
        }
        m_pRecord = nullptr;
        m_pIPlugin = nullptr;
        m_pHandle = nullptr;
        setConcretePluginPointer(nullptr);
    }
}

unsigned int DynamicLibraryPluginProxy::unloadInternal()
{
    destroyPlugin();
    if (m_pLibrary == nullptr || !m_pLibrary->unload()) {
        PLUGIN_ERROR("Library %s was not unloaded.", m_pLibrary != nullptr ? m_pLibrary->getPath() : "");
        return PluginError;
    }
    return PluginOk;
}

} // namespace PluginFramework
