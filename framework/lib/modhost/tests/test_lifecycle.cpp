// Starting and stopping plugins from real plugin libraries: bundles,
// dependency chains and cycles, the version rule, autostart, synchronous
// requests with time-outs and stops that wait for synchronous users.
#include "CModHostProxy.h"
#include "IPlugin.h"
#include "ModHostTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

using namespace PluginFramework;
using mhtest::dependency;
using mhtest::ManifestFixture;
using mhtest::plugin;

namespace {

const unsigned int kLongWaitMs = 30000; // waits that normally end at once

std::string hard(const std::string& iface)
{
    return dependency(iface, " type=\"hard\"");
}

TEST_F(ManifestFixture, BundleSymbolGivesItsPluginsAHardDependency)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Alpha", "IAlpha", "1.0.0") + plugin("Beta", "IBeta", "1.0.0"),
                                                " exportedSymbolName=\"Bundle\" implementedInterface=\"Bundle\""));
    load();
    ASSERT_NE(proxy("Bundle"), nullptr);
    EXPECT_TRUE(proxy("Bundle")->getVersion().isZero());
    EXPECT_EQ(proxy("Bundle")->getAutostartDelay(), -1);

    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IAlpha")), PluginOk);
    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IBeta")), PluginOk);
    EXPECT_EQ(mhtest::events(), (std::vector<std::string>{"start:Bundle", "start:Alpha", "start:Beta"}));

    // Stopping the bundle stops its plugins first.
    mhtest::clearEvents();
    EXPECT_EQ(m_manager.makeUnusableSync(*proxy("Bundle")), PluginOk);
    EXPECT_EQ(mhtest::events(), (std::vector<std::string>{"stop:Alpha", "stop:Beta", "stop:Bundle"}));
    EXPECT_EQ(state("IAlpha"), Unloaded);
    EXPECT_EQ(state("IBeta"), Unloaded);
}

TEST_F(ManifestFixture, BundleDependencyNeedsAProxyNamedLikeTheSymbol)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Alpha", "IAlpha", "1.0.0"),
                                                " exportedSymbolName=\"Bundle\" implementedInterface=\"IBundle\""));
    load();
    CHmiDiagCapture capture;
    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IAlpha")), PluginError);
    EXPECT_TRUE(capture.printed("[DEBUG] No proxy for plugin id 'Bundle' found..."));
    EXPECT_EQ(state("IAlpha"), Loaded);
    EXPECT_EQ(state("IBundle"), Unloaded);
}

TEST_F(ManifestFixture, HardChainStartsBottomUpAndStopsTopDown)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Gamma", "IGamma", "1.0.0", hard("IBeta")) +
                                                plugin("Beta", "IBeta", "1.0.0", hard("IAlpha")) +
                                                plugin("Alpha", "IAlpha", "1.0.0")));
    load();
    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IGamma")), PluginOk);
    EXPECT_EQ(mhtest::events(), (std::vector<std::string>{"start:Alpha", "start:Beta", "start:Gamma"}));

    mhtest::clearEvents();
    EXPECT_EQ(m_manager.makeUnusableSync(*proxy("IAlpha")), PluginOk);
    EXPECT_EQ(mhtest::events(), (std::vector<std::string>{"stop:Gamma", "stop:Beta", "stop:Alpha"}));
    for (const char* iface : {"IAlpha", "IBeta", "IGamma"}) {
        EXPECT_EQ(state(iface), Unloaded) << iface;
    }

    // A failing hard dependency stops the start before the dependent runs.
    mhtest::clearEvents();
    mhtest::setFailStart("Alpha", true);
    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IGamma")), PluginError);
    EXPECT_EQ(mhtest::events(), (std::vector<std::string>{"startfailed:Alpha"}));
    EXPECT_EQ(state("IGamma"), Loaded);
    EXPECT_EQ(state("IBeta"), Loaded);
}

// Gamma needs Alpha and Beta, Beta needs Alpha. Starting Gamma starts Beta,
// whose start takes Alpha's lock; Gamma must not hold Alpha's lock across
// Beta's start, or the two locks are taken in both orders and concurrent
// starts of Gamma and Beta can deadlock (a thread checker reports the order
// even when the timing does not hit it).
TEST_F(ManifestFixture, SharedHardDependencyStartsConcurrentlyWithoutLockInversion)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Gamma", "IGamma", "1.0.0", hard("IAlpha") + hard("IBeta")) +
                                                plugin("Beta", "IBeta", "1.0.0", hard("IAlpha")) +
                                                plugin("Alpha", "IAlpha", "1.0.0")));
    load();
    for (int round = 0; round < 20; ++round) {
        auto gamma = std::async(std::launch::async, [&] { return m_manager.makeUsableSync(*proxy("IGamma")); });
        auto beta = std::async(std::launch::async, [&] { return m_manager.makeUsableSync(*proxy("IBeta")); });
        ASSERT_EQ(gamma.wait_for(std::chrono::milliseconds(kLongWaitMs)), std::future_status::ready);
        ASSERT_EQ(beta.wait_for(std::chrono::milliseconds(kLongWaitMs)), std::future_status::ready);
        EXPECT_EQ(gamma.get(), PluginOk);
        EXPECT_EQ(beta.get(), PluginOk);
        for (const char* iface : {"IAlpha", "IBeta", "IGamma"}) {
            EXPECT_EQ(state(iface), Started) << iface;
        }
        // Stopping the shared dependency stops both dependents first.
        EXPECT_EQ(m_manager.makeUnusableSync(*proxy("IAlpha")), PluginOk);
        for (const char* iface : {"IAlpha", "IBeta", "IGamma"}) {
            EXPECT_EQ(state(iface), Unloaded) << iface;
        }
    }
}

TEST_F(ManifestFixture, SoftDependencyIsCheckedButNotStarted)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Gamma", "IGamma", "1.0.0", dependency("IBeta")) +
                                                plugin("Beta", "IBeta", "1.0.0", dependency("IAlpha")) +
                                                plugin("Delta", "IDelta", "1.0.0", dependency("IMissing"))));
    load();
    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IGamma")), PluginOk);
    EXPECT_EQ(state("IBeta"), Unloaded);
    EXPECT_EQ(mhtest::events(), (std::vector<std::string>{"start:Gamma"}));
    // Beta's own soft dependency has no proxy at all.
    CHmiDiagCapture capture;
    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IBeta")), PluginError);
    EXPECT_EQ(m_manager.makeUsableSync(*proxy("IDelta")), PluginError);
    EXPECT_EQ(capture.prints(), (std::vector<std::string>{"[DEBUG] No proxy for plugin id 'IAlpha' found...",
                                                          "[DEBUG] No proxy for plugin id 'IMissing' found..."}));
}

TEST_F(ManifestFixture, HardCycleFailsAndLeavesNoLockHeld)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Alpha", "IAlpha", "1.0.0", hard("IBeta")) +
                                                plugin("Beta", "IBeta", "1.0.0", hard("IAlpha"))));
    load();
    // Started from one side only: starting the other side too would take the
    // two state locks in the opposite order (a real deadlock if two threads
    // did so at once, which the thread sanitizer rightly reports).
    for (int attempt = 0; attempt < 2; ++attempt) {
        CHmiDiagCapture capture;
        EXPECT_EQ(m_manager.makeUsableSync(*proxy("IAlpha")), PluginError);
        EXPECT_EQ(capture.prints(),
                  std::vector<std::string>{"[ERROR] Could not start proxy IAlpha because of circular dependency."});
        EXPECT_EQ(state("IAlpha"), Loaded);
        EXPECT_EQ(state("IBeta"), Loaded);
        // Another thread can take both state locks.
        std::async(std::launch::async, [this] {
            for (const char* iface : {"IAlpha", "IBeta"}) {
                COSMutex& lock = proxy(iface)->getStateLock();
                EXPECT_EQ(lock.tryLock(), 0) << iface;
                lock.unlock();
            }
        }).get();
    }
    EXPECT_TRUE(mhtest::events().empty());
}

TEST_F(ManifestFixture, VersionRuleDecidesDependencies)
{
    struct {
        const char* provided;
        const char* required;
        unsigned int result;
    } cases[] = {
        {"1.2.5", "1.2.5", PluginOk},      {"1.3.0", "1.2.5", PluginError}, {"2.0.0", "1.0.0", PluginError},
        {"1.4.7.beta", "1.2.3.release", PluginOk}, {"0.0.0", "9.9.9", PluginOk}, {"5.5.5", "0.0.0.0", PluginOk},
    };
    std::string plugins;
    const char* symbols[] = {"Alpha", "Beta", "Gamma", "Delta", "Bundle", "Slow"};
    int i = 0;
    for (const auto& c : cases) {
        const std::string n = std::to_string(i);
        plugins += plugin(symbols[i], "IProvider" + n, c.provided);
        plugins += plugin(symbols[i], "IUser" + n, "1.0.0",
                          dependency("IProvider" + n, std::string(" minVersion=\"") + c.required + "\""));
        ++i;
    }
    m_dir.write("m.xml", mhtest::bundleManifest(plugins));
    load();
    i = 0;
    for (const auto& c : cases) {
        const std::string n = std::to_string(i++);
        CHmiDiagCapture capture;
        EXPECT_EQ(m_manager.makeUsableSync(*proxy(("IUser" + n).c_str())), c.result) << c.provided << " " << c.required;
        EXPECT_EQ(capture.printed("[DEBUG] Could not satisfy version requirement for plugin 'IProvider" + n + "'..."),
                  c.result != PluginOk);
    }
}

TEST_F(ManifestFixture, AutostartNowDelayedOrNever)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Alpha", "IAlpha", "1.0.0", "", " autostartDelay=\"0\"") +
                                                plugin("Beta", "IBeta", "1.0.0", "", " autostartDelay=\"40\"") +
                                                plugin("Gamma", "IGamma", "1.0.0", "", " autostartDelay=\"-1\"") +
                                                plugin("Delta", "IDelta", "1.0.0")));
    load();
    m_manager.startAllAutostartProxies();
    EXPECT_EQ(state("IAlpha"), Started); // synchronously, before the call returned
    EXPECT_TRUE(mhtest::waitForEvent("start:Beta", kLongWaitMs));
    m_manager.getExecutor().close(true);
    EXPECT_EQ(state("IBeta"), Started);
    EXPECT_EQ(state("IGamma"), Unloaded);
    EXPECT_EQ(state("IDelta"), Unloaded);
}

TEST_F(ManifestFixture, SynchronousRequestTimesOutWhileStartIsHeld)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Slow", "ISlow", "1.0.0")));
    load();
    mhtest::closeGate();
    void* var = nullptr;
    EXPECT_EQ(m_manager.requestPluginInstanceSyncInternal("ISlow", &var, 30), PluginTimeout);
    EXPECT_EQ(var, nullptr);
    EXPECT_FALSE(proxy("ISlow")->hasUsages());
    EXPECT_EQ(m_manager.releasePluginInstanceInternal(&var), PluginError);

    mhtest::openGate();
    EXPECT_TRUE(mhtest::waitForEvent("start:Slow", kLongWaitMs));
    EXPECT_EQ(m_manager.requestPluginInstanceSyncInternal("ISlow", &var, kLongWaitMs), PluginOk);
    EXPECT_EQ(var, proxy("ISlow")->getConcretePluginPointer());
    EXPECT_EQ(m_manager.requestPluginInstanceSyncInternal("ISlow", &var, 0), PluginError); // already a usage
    EXPECT_EQ(m_manager.releasePluginInstanceInternal(&var), PluginOk);
}

TEST_F(ManifestFixture, StopWaitsUntilSynchronousUserReleases)
{
    m_dir.write("m.xml", mhtest::bundleManifest(plugin("Alpha", "IAlpha", "1.0.0")));
    load();
    void* var = nullptr;
    ASSERT_EQ(m_manager.requestPluginInstanceSyncInternal("IAlpha", &var, 0), PluginOk);
    ITestService* alpha = static_cast<ITestService*>(var);
    ASSERT_TRUE(alpha->isRunning());

    std::future<unsigned int> stopped =
        std::async(std::launch::async, [this] { return m_manager.makeUnusableSync(*proxy("IAlpha")); });
    // The stop must not get through while the user holds the plugin.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(alpha->isRunning());
    mhtest::logEvent("released");
    EXPECT_EQ(m_manager.releasePluginInstanceInternal(&var), PluginOk);
    ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(kLongWaitMs)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), PluginOk);
    EXPECT_LT(mhtest::eventIndex("released"), mhtest::eventIndex("stop:Alpha"));
    EXPECT_EQ(state("IAlpha"), Unloaded);
}

// A plugin whose start asks for the plugin "IB" synchronously, after a
// short pause, and either keeps that use until its stop or gives it back at
// once (as get<T>() does with its temporary request).
class CUserOfB : public IPlugin {
public:
    unsigned int start(IDependencyResolver& resolver) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(m_nPauseUs.load()));
        if (resolver.requestPluginInstanceSyncInternal("IB", &m_pB, 0) != PluginOk) {
            return PluginError;
        }
        if (!m_bKeep) {
            resolver.releasePluginInstanceInternal(&m_pB);
        }
        return PluginOk;
    }
    unsigned int stop(IDependencyResolver& resolver) override
    {
        if (m_bKeep) {
            resolver.releasePluginInstanceInternal(&m_pB);
        }
        return PluginOk;
    }
    bool m_bKeep = false;
    std::atomic<unsigned int> m_nPauseUs{0};
    void* m_pB = nullptr;
};

// A deadlock cannot be recovered from: report it and end the run.
template <typename T>
T finishedOrDie(std::future<T>& f, const char* what)
{
    if (f.wait_for(std::chrono::milliseconds(kLongWaitMs)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not end within " << kLongWaitMs << " ms (deadlock)";
        fprintf(stderr, "%s did not end (deadlock); ending the test run\n", what);
        fflush(nullptr);
        std::_Exit(1);
    }
    return f.get();
}

// B has a synchronous user S; B's stop waits for S while A, which
// hard-depends on B, starts. Whatever the interleaving, the stop and the
// start both end, and afterwards either both run (A started after B's stop
// and started B again) or B is unloaded and A is not started, with no use
// of B and no dependent left behind.
// A chain of proxies where "I<n>" hard-depends on "I<n-1>"; links = proxies - 1.
class CDependencyChain {
public:
    explicit CDependencyChain(unsigned int links) : m_plugins(links + 1)
    {
        for (unsigned int i = 0; i <= links; ++i) {
            PluginProxy* proxy = new modhost::CModHostProxy(name(i).c_str(), &m_plugins[i], &m_plugins[i], "1.0.0.0");
            if (i > 0) {
                proxy->addDependency(name(i - 1).c_str(), DependencyHard);
            }
            EXPECT_EQ(m_manager.registerProxy(proxy), PluginOk);
            m_proxies.push_back(proxy);
        }
    }
    ~CDependencyChain() { m_manager.dispose(); }
    static std::string name(unsigned int i) { return "I" + std::to_string(i); }
    PluginProxy& at(unsigned int i) { return *m_proxies[i]; }
    PluginProxy& top() { return *m_proxies.back(); }
    unsigned int count(int state) const
    {
        unsigned int n = 0;
        for (PluginProxy* proxy : m_proxies) {
            n += proxy->getState() == state ? 1 : 0;
        }
        return n;
    }

    PluginManager m_manager;
    std::vector<IPlugin> m_plugins;
    std::vector<PluginProxy*> m_proxies;
};

std::string tooDeep(unsigned int i)
{
    return "[ERROR] Could not start proxy " + CDependencyChain::name(i) +
           " because its chain of hard dependencies is deeper than " +
           std::to_string(PluginProxy::kMaxDependencyDepth) + ".";
}

// Chains up to the limit start from the top (every dependency on the way, on
// this thread) and stop again from the bottom. Deeper chains fail with one
// error line, whether started at once (the refused start is the one nested
// too deep) or bottom-up one by one (the first proxy beyond the limit), and
// leave every proxy as it was, with no state lock held. A chain far beyond
// the limit fails the same way instead of running out of stack.
TEST(DependencyDepth, ChainsUpToTheLimitStartDeeperOnesFailWithAnErrorLine)
{
    const unsigned int kLimit = PluginProxy::kMaxDependencyDepth;
#if defined(__SANITIZE_THREAD__)
    // A chain at the limit holds one state lock per level on this thread;
    // ThreadSanitizer's lock tracking stops with a fatal check at 64 locks
    // held by one thread. The other builds run it.
    if (kLimit >= 64) {
        GTEST_SKIP() << "ThreadSanitizer tracks at most 64 locks held by one thread; the chain holds "
                     << kLimit + 1;
    }
#endif
    {
        SCOPED_TRACE("at the limit, at once");
        CDependencyChain chain(kLimit);
        CHmiDiagCapture capture;
        EXPECT_EQ(chain.m_manager.makeUsableSync(chain.top()), PluginOk);
        EXPECT_EQ(chain.count(Started), kLimit + 1);
        EXPECT_EQ(chain.m_manager.makeUnusableSync(chain.at(0)), PluginOk); // stops every dependent first
        EXPECT_EQ(chain.count(Unloaded), kLimit + 1);
        EXPECT_TRUE(capture.prints().empty());
    }
    for (unsigned int links : {kLimit + 1, 60000u}) {
        SCOPED_TRACE(std::to_string(links) + " links, at once");
        CDependencyChain chain(links);
        CHmiDiagCapture capture;
        EXPECT_EQ(chain.m_manager.makeUsableSync(chain.top()), PluginError);
        EXPECT_EQ(capture.prints(), std::vector<std::string>{tooDeep(links - kLimit - 1)});
        EXPECT_EQ(chain.count(Started), 0u);
        std::async(std::launch::async, [&chain] {
            for (PluginProxy* proxy : chain.m_proxies) {
                ASSERT_EQ(proxy->getStateLock().tryLock(), 0) << proxy->getImplementedInterface();
                proxy->getStateLock().unlock();
            }
        }).get();
    }
    {
        SCOPED_TRACE("one beyond the limit, bottom-up");
        CDependencyChain chain(kLimit + 1);
        CHmiDiagCapture capture;
        for (unsigned int i = 0; i <= kLimit; ++i) {
            ASSERT_EQ(chain.m_manager.makeUsableSync(chain.at(i)), PluginOk) << i;
        }
        EXPECT_TRUE(capture.prints().empty());
        EXPECT_EQ(chain.m_manager.makeUsableSync(chain.top()), PluginError);
        EXPECT_EQ(capture.prints(), std::vector<std::string>{tooDeep(kLimit + 1)});
        EXPECT_EQ(chain.top().getState(), Loaded);
        THmiList<PluginProxy*> dependents;
        chain.at(kLimit).getHardDependents(dependents);
        EXPECT_TRUE(dependents.isEmpty());
        EXPECT_EQ(chain.m_manager.makeUnusableSync(chain.at(0)), PluginOk);
        EXPECT_EQ(chain.count(Started), 0u);
    }
}

TEST(LifecycleRace, StopOfADependencyWhileADependentStartsAlwaysEnds)
{
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "A keeps its use of B" : "A gives B back during its start");
        PluginManager manager;
        IPlugin b;
        CUserOfB a;
        a.m_bKeep = keep;
        PluginProxy* proxyB = new modhost::CModHostProxy("IB", &b, &b, "1.0.0.0");
        PluginProxy* proxyA = new modhost::CModHostProxy("IA", &a, &a, "1.0.0.0");
        proxyA->addDependency("IB", DependencyHard);
        ASSERT_EQ(manager.registerProxy(proxyB), PluginOk);
        ASSERT_EQ(manager.registerProxy(proxyA), PluginOk);
        std::mt19937 rng(keep ? 7 : 11);
        int outcomes[2] = {0, 0};
        for (int round = 0; round < 150; ++round) {
            ASSERT_EQ(manager.makeUsableSync(*proxyB), PluginOk);
            void* s = nullptr;
            ASSERT_EQ(manager.requestPluginInstanceSyncInternal("IB", &s, 0), PluginOk);
            a.m_nPauseUs = rng() % 1500;
            std::future<unsigned int> stopB =
                std::async(std::launch::async, [&] { return manager.makeUnusableSync(*proxyB); });
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1000));
            std::future<unsigned int> startA =
                std::async(std::launch::async, [&] { return manager.makeUsableSync(*proxyA); });
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1500));
            EXPECT_EQ(manager.releasePluginInstanceInternal(&s), PluginOk);
            EXPECT_EQ(finishedOrDie(stopB, "stop of B"), PluginOk);
            const unsigned int started = finishedOrDie(startA, "start of A");

            THmiList<PluginProxy*> dependents;
            proxyB->getHardDependents(dependents);
            if (proxyA->getState() == Started) {
                EXPECT_EQ(started, PluginOk);
                EXPECT_EQ(proxyB->getState(), Started);
                EXPECT_EQ(dependents.getCount(), 1u);
                EXPECT_EQ(proxyB->getSyncUsageShutdownLock().getReadShares(), keep ? 1u : 0u);
                ++outcomes[0];
            } else {
                EXPECT_EQ(proxyB->getState(), Unloaded);
                EXPECT_TRUE(dependents.isEmpty());
                EXPECT_EQ(proxyB->getSyncUsageShutdownLock().getReadShares(), 0u);
                ++outcomes[1];
            }
            ASSERT_EQ(manager.makeUnusableSync(*proxyB), PluginOk);
            ASSERT_EQ(proxyA->getState() == Started, false);
            if (HasFailure()) {
                break;
            }
        }
        printf("[          ] %s: %d rounds with both started, %d with B stopped\n", keep ? "keep" : "give back",
               outcomes[0], outcomes[1]);
        // Unhindered, A starts B and is stopped with it.
        EXPECT_EQ(manager.makeUsableSync(*proxyA), PluginOk);
        EXPECT_EQ(manager.makeUnusableSync(*proxyB), PluginOk);
        EXPECT_EQ(proxyA->getState(), Unloaded);
    }
}

} // namespace
