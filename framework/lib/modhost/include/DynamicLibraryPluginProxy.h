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
    // Why the last load failed, in words (empty when it did not fail). A load
    // that failed is not tried again until forgetLoadFailure(): the same
    // library would fail the same way, and every dependent asking for the
    // plugin would repeat the report.
    const char* getLoadError() const { return m_strLoadError.c_str(); }
    bool hasLoadFailed() const { return !m_strLoadError.isEmpty(); }
    void forgetLoadFailure() { m_strLoadError.makeEmpty(); }
    // Whether load compares the interface name the library exports for the
    // plugin's class (MODHOST_EXPORT_PLUGIN) with the proxy's interface name
    // and reports a difference.
    // Off for a bundle that is a plugin itself: its manifest interface is its
    // symbol name by rule.
    void setCheckInterfaceName(bool bCheck) { m_bCheckInterfaceName = bCheck; }
    // Where the proxy was described (a manifest file), for reports.
    void setOrigin(const char* szOrigin) { m_strOrigin = szOrigin; }
    // The report of an interface-name difference found by a load (empty when
    // none was found); printed once as an "[ERROR] " line when found.
    const char* getInterfaceMismatch() const { return m_strMismatch.c_str(); }

    // Opens the library as load does and checks what load checks (the
    // library loads, exports the factory record, names this build's compiler
    // and a create function, and the interface name), then closes it again;
    // no plugin is created and nothing is printed. 'reason' gets why load
    // would fail, in the words of getLoadError (empty when it would not),
    // 'mismatch' the interface-name report (empty when there is none).
    void inspectLibrary(CHmiStringA& reason, CHmiStringA& mismatch) const;

protected:
    unsigned int loadInternal() override;
    unsigned int startInternal(IDependencyResolver& resolver) override;
    unsigned int stopInternal(IDependencyResolver& resolver) override;
    unsigned int unloadInternal() override;

private:
    void destroyPlugin();
    unsigned int failLoad(const CHmiStringA& reason);
    // The library loaded and its checked factory record, or null (library
    // unloaded again) with the reason; 'bPrint' prints load's error lines.
    const SPluginFactoryRecord* openRecord(DynamicLibrary& library, bool bPrint, CHmiStringA& reason,
                                           CHmiStringA& mismatch) const;

    IPlugin* m_pIPlugin;
    void* m_pHandle;
    const SPluginFactoryRecord* m_pRecord;
    DynamicLibrary* m_pLibrary;
    CHmiStringA m_strStructName;
    CHmiStringA m_strSymbol;
    CHmiStringA m_strLoadError;
    bool m_bCheckInterfaceName;
    CHmiStringA m_strMismatch;
    CHmiStringA m_strOrigin;
};

} // namespace PluginFramework

#endif
