#ifndef MODHOST_TEST_UTIL_H
#define MODHOST_TEST_UTIL_H
// Helpers of the modhost tests: a temporary manifest directory with the test
// plugin libraries next to it, and small lookups.
#include "HmiDiagCapture.h"
#include "MhTestControl.h"
#include "PluginManager.h"
#include "PluginProxy.h"
#include "QTX_api.h"
#include "XmlDynamicLibraryProxyLoader.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace mhtest {

namespace fs = boost::filesystem;

// A fresh directory below the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir()
    {
        m_path = fs::temp_directory_path() / fs::unique_path("modhost-test-%%%%-%%%%-%%%%");
        fs::create_directories(m_path);
    }
    ~TempDir()
    {
        boost::system::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

    // Writes a file (directories are created).
    fs::path write(const std::string& relative, const std::string& content) const
    {
        const fs::path file = m_path / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file.string(), std::ios::binary) << content;
        return file;
    }
    // Makes 'relative' a link to one of the built test plugin libraries.
    fs::path linkLibrary(const std::string& relative, const char* builtLibrary) const
    {
        const fs::path link = m_path / relative;
        fs::create_directories(link.parent_path());
        fs::create_symlink(builtLibrary, link);
        return link;
    }

private:
    fs::path m_path;
};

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
        m_dir.linkLibrary("libmhtest_plugins.so", MHTEST_PLUGINS_LIB);
    }
    void TearDown() override
    {
        m_manager.dispose();
        resetControl();
    }
    void load(bool recursive = false)
    {
        PluginFramework::XmlDynamicLibraryProxyLoader::load(m_dir.str().c_str(), m_manager, recursive);
    }
    PluginFramework::PluginProxy* proxy(const char* iface) { return m_manager.findRealProxy(iface); }
    PluginFramework::PluginState state(const char* iface)
    {
        PluginFramework::PluginProxy* p = proxy(iface);
        return p != nullptr ? p->getState() : static_cast<PluginFramework::PluginState>(-1);
    }

    TempDir m_dir;
    PluginFramework::PluginManager m_manager;
};

} // namespace mhtest

#endif
