// Several threads request, release, start and stop plugins of a real plugin
// library at once (run under TSan as well). Stops are never issued for a
// plugin that others hold a hard dependency on: stopping a dependency takes
// its dependents' locks in the opposite order of their starts.
#include "CModHostManager.h"
#include "CModHostUsage.h"
#include "ModHostTestUtil.h"
#include "PluginInstanceGetter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using namespace PluginFramework;
using modhost::CModHostManager;

namespace {

TEST(Stress, ConcurrentRequestsReleasesStartsAndStops)
{
    mhtest::resetControl();
    CModHostManager::initPluginManagerGlobals(nullptr);
    CModHostManager* host = CModHostManager::s_pModHostManager;
    hmitest::CTestTempDir dir{"modhost-test"};
    dir.link("libmhtest_plugins.so", MHTEST_PLUGINS_LIB);
    // Five entries are declared, two of them for Alpha; ITop has a hard dependency on IBase, which
    // is the link that the final checks exercise.
    dir.write("m.xml", mhtest::bundleManifest(mhtest::plugin("Alpha", "ITestService", "1.0.0") +
                                              mhtest::plugin("Beta", "IP1", "1.0.0") +
                                              mhtest::plugin("Gamma", "IP2", "1.0.0") +
                                              mhtest::plugin("Delta", "IBase", "1.0.0") +
                                              mhtest::plugin("Alpha", "ITop", "1.0.0",
                                                             mhtest::dependency("IBase", " type=\"hard\""))));
    host->load(dir.path().c_str(), nullptr, false);
    const char* requestable[] = {"ITestService", "IP1", "IP2", "IBase", "ITop"};
    // IBase is the one requestable interface left out; random() % 4 picks among these four.
    const char* stoppable[] = {"ITestService", "IP1", "IP2", "ITop"};
    // 120000 ms is the two-minute bound for both timed sync requests and the async semaphore wait.
    const unsigned int kWaitMs = 120000;

    std::mutex failureMutex;
    std::vector<std::string> failures;
    // All four workers append here, so the mutex serialises pushes; an entry reads like "stop IP1
    // -> 3".
    auto fail = [&](const char* what, const char* iface, unsigned int rv) {
        std::lock_guard<std::mutex> l(failureMutex);
        failures.push_back(std::string(what) + " " + iface + " -> " + std::to_string(rv));
    };
    // A fixed seed per thread makes each thread's sequence of choices repeat from run to run.
    auto worker = [&](unsigned int seed) {
        std::mt19937 random(seed);
        // Each worker takes the plugin scope of its own thread and uses it for all of its requests
        // and releases.
        IDependencyResolver& resolver = *modhost::getCurrentThreadPluginScope(true);
        for (int i = 0; i < 400; ++i) {
            // The interface is drawn before the operation, so each iteration consumes at least two
            // random values.
            const char* iface = requestable[random() % 5];
            // Out of the six outcomes, two go to sync requests and one each to async, stop, start
            // and lookup.
            switch (random() % 6) {
            case 0:
            case 1: { // synchronous, on this thread or through the executor
                void* var = nullptr;
                // Half of the sync requests pass 0 and the other half wait up to kWaitMs.
                const unsigned int timeout = (random() % 2) ? 0 : kWaitMs;
                const unsigned int rv = resolver.requestPluginInstanceSyncInternal(iface, &var, timeout);
                // The cast to ITestService is applied to every requestable interface; a granted
                // instance that is not running counts as a failure.
                if (rv != PluginOk || var == nullptr || !static_cast<ITestService*>(var)->isRunning()) {
                    fail(timeout == 0 ? "sync request" : "sync request with time-out", iface, rv);
                }
                // The release runs even after a failed request, so a held instance is not left
                // behind.
                const unsigned int released = resolver.releasePluginInstanceInternal(&var);
                if (released != PluginOk) {
                    fail("sync release", iface, released);
                }
                break;
            }
            case 2: { // asynchronous
                modhost::CModHostUsage usage(&resolver, iface, false);
                void* var = nullptr;
                const unsigned int rv = resolver.requestPluginInstanceInternal(iface, usage, &var, random() % 3);
                // A request that is accepted but whose usage semaphore is not signalled in time is
                // reported the same way as a rejected one.
                if (rv != PluginOk || !usage.semaphoreTakeWithTimeout(kWaitMs)) {
                    fail("async request", iface, rv);
                }
                const unsigned int released = resolver.releasePluginInstanceInternal(&var);
                if (released != PluginOk) {
                    fail("async release", iface, released);
                }
                break;
            }
            case 3: {
                const char* victim = stoppable[random() % 4];
                // Stops can land while other threads hold or request the plugin; any result other
                // than PluginOk is recorded.
                const unsigned int rv = host->stopPlugin(host->getManager()->findRealProxy(victim));
                if (rv != PluginOk) {
                    fail("stop", victim, rv);
                }
                break;
            }
            case 4: {
                const unsigned int rv = host->startPlugin(host->getManager()->findRealProxy(iface));
                if (rv != PluginOk) {
                    fail("start", iface, rv);
                }
                break;
            }
            default: {
                // The pointer is only fetched, never dereferenced.
                ITestService* cached = modhost::get<ITestService>();
                (void)cached; // may be stopped again at any moment
                break;
            }
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < 4; ++t) {
        threads.emplace_back(worker, 1000 + t);
    }
    for (auto& t : threads) {
        t.join();
    }
    // Comparing against an empty vector makes gtest print every collected message.
    EXPECT_EQ(failures, std::vector<std::string>());
    // Once all threads have joined, making IBase unusable must also leave its hard dependent ITop
    // Unloaded, which the next check verifies.
    EXPECT_EQ(host->getManager()->makeUnusableSync(*host->getManager()->findRealProxy("IBase")), PluginOk);
    EXPECT_EQ(host->getManager()->findRealProxy("ITop")->getState(), Unloaded);
    CModHostManager::disposePluginManagerGlobal();
}

} // namespace
