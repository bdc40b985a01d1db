#ifndef MODHOST_TEST_UTIL_H
#define MODHOST_TEST_UTIL_H
// Helpers of the modhost tests: manifests, a manifest directory with the test
// plugin libraries next to it, and small lookups.
#include "CTestTempDir.h"
#include "HmiDiagCapture.h"
#include "MhTestControl.h"
#include "PluginManager.h"
#include "PluginProxy.h"
#include "QTX_api.h"
#include "XmlDynamicLibraryProxyLoader.h"

#include <gtest/gtest.h>

#include <string>

namespace mhtest {

// A manifest with one bundle of the test plugin library and the given plugin elements.
inline std::string bundleManifest(const std::string& plugins, const std::string& bundleAttributes = "")
{
    return "<?xml version=\"1.0\"?>\n<PluginManifest>\n  <Bundle path=\"mhtest_plugins\"" + bundleAttributes +
           ">\n" + plugins + "  </Bundle>\n</PluginManifest>\n";
}

inline std::string plugin(const std::string& symbol, const std::string& iface, const std::string& version,
                          const std::string& children = "", const std::string& extra = "")
{
    return "    <Plugin exportedSymbolName=\"" + symbol + "\" implementedInterface=\"" + iface + "\" version=\"" +
           version + "\"" + extra + ">" + children + "</Plugin>\n";
}

inline std::string dependency(const std::string& iface, const std::string& attributes = "")
{
    return "<Dependency requiredInterface=\"" + iface + "\"" + attributes + "/>";
}

inline ITestService* service(PluginFramework::PluginProxy* proxy)
{
    return proxy != nullptr ? static_cast<ITestService*>(proxy->getConcretePluginPointer()) : nullptr;
}

// Sets a trace scope's level for the life of the object (console copies,
// bit 0x40, reach CHmiDiagCapture through printStr).
class ScopeLevel {
public:
    ScopeLevel(const char* scope, unsigned char level) : m_pEntry(QTX_findEntry(QTX_hash(scope)))
    {
        EXPECT_NE(m_pEntry, nullptr) << scope;
        if (m_pEntry != nullptr) {
            m_ucOld = m_pEntry->ucLevel;
            m_pEntry->ucLevel = level;
        }
    }
    ~ScopeLevel()
    {
        if (m_pEntry != nullptr) {
            m_pEntry->ucLevel = m_ucOld;
        }
    }

private:
    tagQTX_ScopeEntry* m_pEntry;
    unsigned char m_ucOld = 0;
};

// Manager plus a manifest directory that holds a link to the test plugin library.
class ManifestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetControl();
        m_dir.link("libmhtest_plugins.so", MHTEST_PLUGINS_LIB);
    }
    void TearDown() override
    {
        m_manager.dispose();
        resetControl();
    }
    void load(bool recursive = false)
    {
        PluginFramework::XmlDynamicLibraryProxyLoader::load(m_dir.path().c_str(), m_manager, recursive);
    }
    PluginFramework::PluginProxy* proxy(const char* iface) { return m_manager.findRealProxy(iface); }
    PluginFramework::PluginState state(const char* iface)
    {
        PluginFramework::PluginProxy* p = proxy(iface);
        return p != nullptr ? p->getState() : static_cast<PluginFramework::PluginState>(-1);
    }

    hmitest::CTestTempDir m_dir{"modhost-test"};
    PluginFramework::PluginManager m_manager;
};

} // namespace mhtest

#endif
