/*
 * Connects a plugin proxy to a plugin that lives in a shared library. openRecord loads the
 * library, finds its factory record, rejects a record built by another compiler, and compares the
 * interface name the library reports with the manifest's. loadInternal then calls the record's
 * create to get an instance, an IPlugin and a handle; start and stop go through the IPlugin, and
 * destroyPlugin hands the handle back to destroy before unloadInternal closes the library.
 * inspectLibrary repeats the checks on a separate probe so a failure can be explained without
 * touching the proxy's state.
 */
#include "DynamicLibraryPluginProxy.h"

#include "DynamicLibrary.h"
#include "HmiPlatform.h"
#include "ModHostDiag.h"
#include "PluginFactoryRecord.h"

#include <cstring>
#include <string>

namespace PluginFramework {

// The record symbol is the exported name with "Struct" appended, so "Foo" looks up "FooStruct";
// the interface type function is looked up as the bare name plus MODHOST_INTERFACE_TYPE_SUFFIX.
DynamicLibraryPluginProxy::DynamicLibraryPluginProxy(const char* szExportedSymbolName, const char* szInterface,
                                                     DynamicLibrary* library)
    : PluginProxy(szInterface), m_pIPlugin(nullptr), m_pHandle(nullptr), m_pRecord(nullptr), m_pLibrary(library),
      m_strStructName(CHmiStringA(szExportedSymbolName) + "Struct"), m_strSymbol(szExportedSymbolName),
      m_bCheckInterfaceName(true)
{
}

// The proxy owns the library passed in; deleting it closes the handle if it is still open.
DynamicLibraryPluginProxy::~DynamicLibraryPluginProxy()
{
    delete m_pLibrary;
}

// Keeps the reason for later queries and returns PluginError, so a failing branch can return in
// one statement.
unsigned int DynamicLibraryPluginProxy::failLoad(const CHmiStringA& reason)
{
    m_strLoadError = reason;
    return PluginError;
}

// On success the library stays open and the record is returned. On each failure reason is set, the
// library is left closed and nullptr is returned. mismatch is set only when the record is usable.
const SPluginFactoryRecord* DynamicLibraryPluginProxy::openRecord(DynamicLibrary& library, bool bPrint,
                                                                 CHmiStringA& reason, CHmiStringA& mismatch) const
{
    reason.makeEmpty();
    mismatch.makeEmpty();
    if (!library.load()) {
        if (bPrint) {
            PLUGIN_ERROR("Could not load file %s", library.getPath());
        }
        const char* why = library.getLastError();
        // A missing or empty loader message is shown as "?".
        reason = CHmiStringA("the loader refused it: ") + (why != nullptr && *why != '\0' ? why : "?");
        return nullptr;
    }
    const SPluginFactoryRecord* record =
        static_cast<const SPluginFactoryRecord*>(library.getSymbol(m_strStructName.c_str()));
    if (record == nullptr) {
        if (bPrint) {
            PLUGIN_ERROR("Could not find plugin interface symbol %s in library %s", m_strStructName.c_str(),
                         library.getPath());
        }
        // Closed here because no record means the library cannot be used.
        library.unload();
        reason = CHmiStringA("the library exports no ") + m_strStructName +
                 " (exportedSymbolName must be the first argument of MODHOST_EXPORT_PLUGIN)";
        return nullptr;
    }
    // The record's compiler id must equal the host's string exactly; a record without one is
    // rejected too.
    if (record->compiler == nullptr || strcmp(record->compiler, MODHOST_COMPILER_ID) != 0) {
        if (bPrint) {
            PLUGIN_ERROR("compiler do not match");
            PLUGIN_ERROR("our compiler is %s", MODHOST_COMPILER_ID);
            PLUGIN_ERROR("remote compiler is %s", record->compiler != nullptr ? record->compiler : "");
        }
        // The record's text lives in the library: take it before unloading.
        reason = CHmiStringA("built by \"") + (record->compiler != nullptr ? record->compiler : "") +
                 "\", the host by \"" MODHOST_COMPILER_ID "\"";
        library.unload();
        return nullptr;
    }
    // The interface name the library's own code files the class under. A
    // manifest naming another one registers the plugin where none of its
    // users (nor its own metadata lookups) will look. The plugin is still
    // loaded; lookups by the manifest's name find it.
    const MODHOST_INTERFACE_TYPE_FN typeName = reinterpret_cast<MODHOST_INTERFACE_TYPE_FN>(
        library.getSymbol((m_strSymbol + MODHOST_INTERFACE_TYPE_SUFFIX).c_str()));
    // When the type function is absent or returns null, the name stays empty and the interface
    // check is skipped. The mangled name is demangled before it is compared.
    const char* mangled = typeName != nullptr ? typeName() : nullptr;
    const std::string exported = mangled != nullptr ? hmi_demangle(mangled) : std::string();
    if (m_bCheckInterfaceName && !exported.empty() && !implementsInterface(exported.c_str())) {
        const std::string iface = getImplementedInterface();
        const std::string text = "Plugin " + iface + (m_strOrigin.isEmpty() ? "" : " of manifest ") +
                                 m_strOrigin.c_str() + " (library " + library.getPath() + "): implementedInterface \"" +
                                 iface + "\" differs from the interface of its class, \"" + exported + "\" (" +
                                 m_strStructName.c_str() + "); modhost::get<" + exported +
                                 ">() and the plugin's own metadata lookups will not find it";
        mismatch = text.c_str();
    }
    return record;
}

void DynamicLibraryPluginProxy::inspectLibrary(CHmiStringA& reason, CHmiStringA& mismatch) const
{
    if (m_pLibrary == nullptr) {
        reason = "no library";
        mismatch.makeEmpty();
        return;
    }
    // A fresh DynamicLibrary on the same path is used, so m_pLibrary's handle and the proxy's
    // record are left as they are. The probe closes itself when it goes out of scope.
    DynamicLibrary probe(m_pLibrary->getPath());
    const SPluginFactoryRecord* record = openRecord(probe, false, reason, mismatch);
    // A record without create is described like a factory that made nothing in loadInternal. After
    // a successful openRecord, reason is empty unless it is set here.
    if (record != nullptr && record->create == nullptr) {
        reason = "its factory made no instance";
    }
}

unsigned int DynamicLibraryPluginProxy::loadInternal()
{
    // A failed load is never retried on the same proxy.
    if (hasLoadFailed()) {
        return PluginError; // reported when it failed
    }
    if (m_pLibrary == nullptr) {
        PLUGIN_ERROR("library is not valid");
        return failLoad("no library");
    }
    CHmiStringA reason;
    CHmiStringA mismatch;
    const SPluginFactoryRecord* record = openRecord(*m_pLibrary, true, reason, mismatch);
    if (record == nullptr) {
        return failLoad(reason);
    }
    // Said once per proxy, however often it is loaded.
    if (!mismatch.isEmpty() && m_strMismatch.isEmpty()) {
        m_strMismatch = mismatch;
        PLUGIN_ERROR("%s", mismatch.c_str());
    }
    void* instance = nullptr;
    IPlugin* plugin = nullptr;
    void* handle = nullptr;
    // A record without create leaves all three outputs null, so it fails the check below.
    if (record->create != nullptr) {
        record->create(&instance, &plugin, &handle);
    }
    // All three outputs are needed: instance becomes the concrete pointer, plugin serves start and
    // stop, and handle is what destroy takes back.
    if (instance == nullptr || plugin == nullptr || handle == nullptr) {
        PLUGIN_ERROR("No plugin instance was created by factory method for plugin %s.", getImplementedInterface());
        // A partly made instance is returned through destroy only when a handle came out. The
        // library is then closed as on the other failures.
        if (handle != nullptr && record->destroy != nullptr) {
            record->destroy(handle);
        }
        m_pLibrary->unload();
        return failLoad("its factory made no instance");
    }
    // The record points into the library, so it is valid only while m_pLibrary is loaded;
    // destroyPlugin clears it before unloading.
    m_pRecord = record;
    m_pIPlugin = plugin;
    m_pHandle = handle;
    setConcretePluginPointer(instance);
    return PluginOk;
}

unsigned int DynamicLibraryPluginProxy::startInternal(IDependencyResolver& resolver)
{
    // Start fails both when no plugin was loaded and when the plugin's own start does not return
    // PluginOk.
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

// Does nothing when no instance exists. Otherwise it calls destroy with the handle that create
// returned and clears every pointer that loadInternal set.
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
    // The instance is destroyed before the library closes because destroy's code lives in the
    // library. Unloading a library that is already closed counts as an error.
    if (m_pLibrary == nullptr || !m_pLibrary->unload()) {
        PLUGIN_ERROR("Library %s was not unloaded.", m_pLibrary != nullptr ? m_pLibrary->getPath() : "");
        return PluginError;
    }
    return PluginOk;
}

} // namespace PluginFramework
