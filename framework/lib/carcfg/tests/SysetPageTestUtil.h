#ifndef SYSET_PAGE_TEST_UTIL_H
#define SYSET_PAGE_TEST_UTIL_H
// Helpers of the settings-page tests: object names unique per process and
// test, child processes with a bounded wait, item bytes and a default page
// image.
#include "CTestChildProcess.h"
#include "HmiByteOrder.h"
#include "CSysetPageImage.h"
#include "CSysetPageWriter.h"
#include "SysetPageGetSh.h"
#include "SysetPageTypes.h"
#include "SysetShAccObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace syset_test {

struct SNames {
    std::string page;
    std::string lock;
    std::string create;
};

// Names no other test or parallel run uses: process id and a counter.
inline SNames uniqueNames()
{
    static unsigned int s_nNext = 0;
    std::string base = "/carcfgtest-" + std::to_string(getpid()) + "-" + std::to_string(++s_nNext);
    return SNames{base + "-page", base + "-lock", base + "-create"};
}

// A test on objects of its own: the names are set up (creation lock included)
// and the attach status reset before, and everything under the names removed
// after the test.
class CPageNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_names = uniqueNames();
        SysetShAccObj_setCreateLockName(m_names.create.c_str());
        SysetShAcc_resetAttachStatus();
    }
    void TearDown() override
    {
        SysetShAcc_resetAttachStatus();
        CSysetPageWriter::remove(m_names.page.c_str(), m_names.lock.c_str(), m_names.create.c_str(), true);
        SysetShAccObj_setCreateLockName(nullptr);
    }
    int attach() { return SysetPageGetSh_attach(m_names.page.c_str(), m_names.lock.c_str()); }
    SNames m_names;
};

// Starts 'fn' in a child process; its result is the exit code.
inline pid_t startChild(const std::function<int()>& fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(fn());
    }
    return pid;
}

// Waits at most 'seconds' for the child (killed after the bound); its exit
// code, 128 + the signal that ended it, or -1.
inline int waitChild(pid_t pid, unsigned int seconds = 60)
{
    const int status = hmitest::CTestChildProcess::reap(pid, static_cast<int>(seconds * 1000));
    return status < 0 ? -1 : hmitest::CTestChildProcess::exitCode(status);
}

inline int runChild(const std::function<int()>& fn, unsigned int seconds = 60)
{
    return waitChild(startChild(fn), seconds);
}

// A kind-0 item's page bytes: the data version, then the value.
inline std::vector<unsigned char> versioned(unsigned short version, const std::vector<unsigned char>& value)
{
    std::vector<unsigned char> b(2 + value.size());
    hmi_put_le16(b.data(), version);
    std::copy(value.begin(), value.end(), b.begin() + 2);
    return b;
}

// The page of the built-in defaults, block 1 filled with 'fill'.
inline std::vector<unsigned char> defaultPage(unsigned short cbVersion = 0x0613, int fill = -1)
{
    CSysetPageImage image;
    image.addDefaults(cbVersion, 2);
    if (fill >= 0) {
        std::vector<unsigned char> block(150, static_cast<unsigned char>(fill));
        image.setValue(1, block.data(), 150);
    }
    std::vector<unsigned char> page(SYSETPAGE_SIZE);
    image.build(page.data());
    return page;
}

} // namespace syset_test

#endif
