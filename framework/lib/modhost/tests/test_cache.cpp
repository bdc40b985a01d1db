// Instance caches: a pinned plugin pointer per interface and thread scope.
#include "CModHostManager.h"
#include "COSThread.h"
#include "ModHostTestUtil.h"
#include "PluginInstanceGetter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace PluginFramework;
using modhost::CModHostManager;

// Interface that no manifest names, used to request a plugin that is never registered.
class INobodyRegistersThis {
public:
    virtual ~INobodyRegistersThis() {}
};

namespace {

// A thread scope that counts the synchronous requests it is asked for.
class CCountingScope : public PluginProxyScope {
public:
    using PluginProxyScope::PluginProxyScope;
    using PluginProxyScope::requestPluginInstanceSyncInternal;
    // Counts each call before delegating, so a test can tell a cache hit (no new call) from a
    // fresh request.
    unsigned int requestPluginInstanceSyncInternal(const char* szInterface, void** var,
                                                   unsigned int timeoutMs) override
    {
        ++m_nSyncRequests;
        return PluginProxyScope::requestPluginInstanceSyncInternal(szInterface, var, timeoutMs);
    }
    std::atomic<int> m_nSyncRequests{0};
};

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        mhtest::resetControl();
        CModHostManager::initPluginManagerGlobals(nullptr);
        m_dir.link("libmhtest_plugins.so", MHTEST_PLUGINS_LIB);
        // The manifest files Alpha under ITestService, so every get<ITestService> in these tests
        // reaches Alpha.
        m_dir.write("m.xml", mhtest::bundleManifest(mhtest::plugin("Alpha", "ITestService", "1.0.0")));
        host()->load(m_dir.path().c_str(), nullptr, false);
        m_pProxy = host()->getManager()->findRealProxy("ITestService");
        ASSERT_NE(m_pProxy, nullptr);
    }
    // Disposes the globals set up by initPluginManagerGlobals, so each test starts with a new
    // manager.
    void TearDown() override { CModHostManager::disposePluginManagerGlobal(); }
    CModHostManager* host() { return CModHostManager::s_pModHostManager; }

    // Runs 'body' on a new thread that has a counting scope of its own.
    template <typename F>
    void onThreadWithCountingScope(F body)
    {
        // get() waits for the thread, so the by-reference captures stay valid. An ASSERT inside
        // body returns only from body, so the scope is still unregistered.
        std::async(std::launch::async, [&] {
            boost::shared_ptr<CCountingScope> scope(new CCountingScope(*host()->getManager(), host()->getResolver()));
            host()->registerThreadScope(COSThread::getCurrentThreadObj(), scope);
            body(*scope);
            host()->unregisterThreadScope(COSThread::getCurrentThreadObj(), scope);
        }).get();
    }

    hmitest::CTestTempDir m_dir{"modhost-test"};
    PluginProxy* m_pProxy = nullptr;
};

TEST_F(CacheFixture, SecondGetOnAThreadUsesThePinnedEntry)
{
    onThreadWithCountingScope([&](CCountingScope& scope) {
        modhost::CPluginInstanceCacheUsage<ITestService> first = modhost::get<ITestService>();
        ASSERT_NE(first.get(), nullptr);
        EXPECT_STREQ(first->name(), "Alpha");
        EXPECT_EQ(first.get(), m_pProxy->getConcretePluginPointer());
        // Exactly one synchronous request, because the first get on this thread goes through the
        // scope.
        EXPECT_EQ(scope.m_nSyncRequests.load(), 1);

        modhost::CPluginInstanceCacheUsage<ITestService> second = modhost::get<ITestService>();
        EXPECT_EQ(second.getEntry(), first.getEntry());
        EXPECT_EQ(second.get(), first.get());
        // Still one: the second get finds the pinned entry and asks the scope nothing.
        EXPECT_EQ(scope.m_nSyncRequests.load(), 1);
        // The temporary synchronous usage was given back: a stop does not wait.
        EXPECT_EQ(m_pProxy->getSyncUsageShutdownLock().getReadShares(), 0u);
    });
}

TEST_F(CacheFixture, ThreadsWithOwnScopesGetOwnEntries)
{
    // Each worker signals once it has pinned, then waits for go, so both threads hold their usages
    // at the same time.
    std::promise<void> bothPinned[2];
    std::promise<void> go;
    std::shared_future<void> goShared = go.get_future().share();
    auto worker = [&](int i) {
        modhost::CPluginInstanceCacheUsage<ITestService> usage = modhost::get<ITestService>();
        bothPinned[i].set_value();
        goShared.wait(); // both threads alive at once: distinct thread objects
        return usage;
    };
    std::future<modhost::CPluginInstanceCacheUsage<ITestService>> a = std::async(std::launch::async, worker, 0);
    std::future<modhost::CPluginInstanceCacheUsage<ITestService>> b = std::async(std::launch::async, worker, 1);
    bothPinned[0].get_future().wait();
    bothPinned[1].get_future().wait();
    go.set_value();
    modhost::CPluginInstanceCacheUsage<ITestService> ua = a.get(), ub = b.get();
    // Different threads get different cache entries that point to the same single plugin instance.
    EXPECT_NE(ua.getEntry(), ub.getEntry());
    EXPECT_NE(ua.get(), nullptr);
    EXPECT_EQ(ua.get(), ub.get());
}

TEST_F(CacheFixture, StopClearsAndRestartRefillsWithoutNewGet)
{
    modhost::CPluginInstanceCacheUsage<ITestService> usage = modhost::get<ITestService>();
    ASSERT_NE(usage.get(), nullptr);
    // The usage taken before the stop is kept and read again below, with no further get.
    EXPECT_EQ(host()->stopPlugin(m_pProxy), PluginOk);
    EXPECT_EQ(usage.get(), nullptr);
    EXPECT_EQ(host()->startPlugin(m_pProxy), PluginOk);
    EXPECT_NE(usage.get(), nullptr);
    EXPECT_EQ(usage.get(), m_pProxy->getConcretePluginPointer()); // the new instance
    EXPECT_TRUE(usage->isRunning());
}

TEST_F(CacheFixture, UnknownOrFailingPluginGivesNullPointer)
{
    // An unknown interface still yields a cache entry, just with a null pointer.
    modhost::CPluginInstanceCacheUsage<INobodyRegistersThis> unknown = modhost::get<INobodyRegistersThis>();
    EXPECT_NE(unknown.getEntry(), nullptr);
    EXPECT_EQ(unknown.get(), nullptr);

    mhtest::setFailStart("Alpha", true);
    // Runs on a new thread. Alpha's start fails, so the get gives a null pointer and the proxy
    // stays Loaded rather than started.
    std::async(std::launch::async, [] {
        modhost::CPluginInstanceCacheUsage<ITestService> failing = modhost::get<ITestService>();
        EXPECT_NE(failing.getEntry(), nullptr);
        EXPECT_EQ(failing.get(), nullptr);
    }).get();
    EXPECT_EQ(m_pProxy->getState(), Loaded);
}

TEST_F(CacheFixture, NotificationsTraceAndCheckThePointer)
{
    // Traces of the cache scope are enabled and copied to the console so that the capture below
    // can see them.
    mhtest::ScopeLevel level("ModHost_PluginManager_cache", QTX_LVL_TRACE | QTX_LVL_CONSOLE);
    CHmiDiagCapture capture;
    // A bare entry, fed directly through its notification methods without any manager.
    modhost::CPluginInstanceCacheTLS entry;
    int a = 0, b = 0;
    entry.notifyPluginAvailable(&a);
    EXPECT_EQ(entry.getPlugin(), &a);
    EXPECT_TRUE(entry.take());
    // A shutdown for a pointer other than the pinned one raises an assertion and leaves the pin in
    // place.
    entry.notifyPluginShutdown(&b); // not the pinned one
    EXPECT_TRUE(capture.hasAssert("plugin == m_plugin"));
    EXPECT_EQ(entry.getPlugin(), &a);
    entry.notifyPluginShutdown(&a);
    EXPECT_EQ(entry.getPlugin(), nullptr);
    char text[64];
    // The expected trace lines use the same %p formatting as the traced pointer.
    snprintf(text, sizeof text, "plugin available %p", static_cast<void*>(&a));
    EXPECT_TRUE(capture.printed(text));
    snprintf(text, sizeof text, "plugin shutdown %p", static_cast<void*>(&a));
    EXPECT_TRUE(capture.printed(text));
}

} // namespace
