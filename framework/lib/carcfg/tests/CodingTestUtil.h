#ifndef CODING_TEST_UTIL_H
#define CODING_TEST_UTIL_H
// Helpers of the coding tests: a plugin manager with a system property
// service, a settings page of the defaults with chosen items, and a temporary
// folder of block files.
#include "CTestTempDir.h"
#include "CodingBlocks.h"
#include "CSysetPageImage.h"
#include "CSysetPageWriter.h"
#include "CSystemPropertyService.h"
#include "SysetPageGetSh.h"
#include "SysetPageTestUtil.h"
#include "SysetShAccObj.h"

#include "CModHostManager.h"
#include "ModHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace coding_test {

typedef std::vector<unsigned char> Bytes;

// A plugin manager for the test's life with the system property service.
class CPropertyHost {
public:
    CPropertyHost()
    {
        modhost::CModHostManager::initPluginManagerGlobals(nullptr);
        modhost::registerStaticPlugin<CSystemPropertyService, ISystemPropertyService>(m_service);
    }
    ~CPropertyHost() { modhost::CModHostManager::disposePluginManagerGlobal(); }
    CSystemPropertyService& service() { return m_service; }

private:
    CSystemPropertyService m_service;
};

// A settings page under names of its own, removed at the end.
class CTestPage {
public:
    CTestPage() : m_names(syset_test::uniqueNames())
    {
        SysetShAccObj_setCreateLockName(m_names.create.c_str());
        SysetShAcc_resetAttachStatus();
        m_image.addDefaults(0x0613, 2);
    }
    ~CTestPage()
    {
        SysetShAcc_resetAttachStatus();
        CSysetPageWriter::remove(m_names.page.c_str(), m_names.lock.c_str(), m_names.create.c_str());
        SysetShAccObj_setCreateLockName(nullptr);
    }
    CSysetPageImage& image() { return m_image; }
    bool setValue(unsigned int id, const Bytes& value)
    {
        return m_image.setValue(id, value.data(), static_cast<unsigned int>(value.size()));
    }
    bool write()
    {
        std::vector<unsigned char> page(SYSETPAGE_SIZE);
        if (!m_image.build(page.data())) {
            return false;
        }
        CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
        return writer.create(page.data());
    }
    const char* page() const { return m_names.page.c_str(); }
    const char* lock() const { return m_names.lock.c_str(); }
    const syset_test::SNames& names() const { return m_names; }

private:
    syset_test::SNames m_names;
    CSysetPageImage m_image;
};

// Writes 'blocks' as the coding items of the page (the other items: defaults).
inline bool writeCodingPage(CTestPage& page, const Blocks& blocks)
{
    for (const auto& b : blocks) {
        unsigned int item = 0;
        unsigned int length = 0;
        if (!CMxbBinaryStream::blockOfCaf(b.first, item, length) || !page.setValue(item, b.second)) {
            return false;
        }
    }
    return page.write();
}

// A scratch folder from the shared test support, with byte-vector writes.
class CTempDir : public hmitest::CTestTempDir {
public:
    CTempDir() : hmitest::CTestTempDir("carcfg") {}
    void write(const std::string& name, const Bytes& data) const { hmitest::CTestTempDir::write(name, data); }
};

inline Bytes pattern(size_t n, unsigned char seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<unsigned char>(seed + i * 7);
    }
    return b;
}

} // namespace coding_test

#endif
