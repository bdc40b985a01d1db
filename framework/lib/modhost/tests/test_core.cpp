// Versions, the version rule, registration and lookups, usages, scopes and
// the executor, on proxies around plugin objects of the test itself.
#include "BlockingPluginUser.h"
#include "CModHostProxy.h"
#include "Executor.h"
#include "HmiDiagCapture.h"
#include "IPlugin.h"
#include "IPluginUser.h"
#include "PluginManager.h"
#include "PluginProxyScope.h"
#include "Runnable.h"
#include "StaticClassProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

using namespace PluginFramework;

namespace {

struct SVersionCase {
    const char* text;
    unsigned int major, minor, patch;
    const char* qualifier;
};

// Each row expects missing components to read as 0 and a missing qualifier as "0". A non-numeric
// first component ("x.1.2") leaves everything at zero. A trailing dot adds no qualifier. The
// qualifier ends at a space: "7.8.9.rc1 tail" gives "rc1".
TEST(Version, ParsesComponentsAndQualifier)
{
    const SVersionCase cases[] = {
        {"1.2.3.beta", 1, 2, 3, "beta"}, {"1.2.3", 1, 2, 3, "0"},   {"4", 4, 0, 0, "0"},
        {"4.5", 4, 5, 0, "0"},           {"", 0, 0, 0, "0"},        {"x.1.2", 0, 0, 0, "0"},
        {"1.2.3.", 1, 2, 3, "0"},        {"7.8.9.rc1 tail", 7, 8, 9, "rc1"},
    };
    // Every expectation streams the input text, so a failing row names its own case.
    for (const auto& c : cases) {
        Version v(c.text);
        EXPECT_EQ(v.getMajor(), c.major) << c.text;
        EXPECT_EQ(v.getMinor(), c.minor) << c.text;
        EXPECT_EQ(v.getPatch(), c.patch) << c.text;
        EXPECT_STREQ(v.getQualifier(), c.qualifier) << c.text;
    }
    // A second parse starts from 0.0.0.0 again.
    Version v("9.9.9.q");
    v.parse("3");
    EXPECT_EQ(v.toString(), CHmiStringA("3.0.0.0"));
}

TEST(Version, RuleComparesEachComponentAndIgnoresQualifier)
{
    struct {
        const char* have;
        const char* min;
        bool met;
    } cases[] = {
        {"1.2.5", "1.2.5", true},   {"1.3.0", "1.2.5", false},   {"1.3.5", "1.2.5", true},
        {"2.0.0", "1.0.0", false},  {"1.0.0", "2.0.0", false},   {"0.0.0", "7.1.1", true},
        {"3.1.4", "0.0.0.0", true}, {"1.0.0.a", "1.0.0.b", true}, {"1.1.9", "1.2.0", false},
    };
    for (const auto& c : cases) {
        // Each row builds a fresh proxy providing IX at the row's version and tests it against a
        // default-type dependency on IX with the row's minimum.
        StaticClassProxy proxy("IX", &proxy, c.have);
        EXPECT_EQ(proxy.satisfies(PluginDependency("IX", Version(c.min), DependencyDefault)), c.met)
            << c.have << " for " << c.min;
    }
    // addDependency(interface, type) asks for 1.0.0.0 at least.
    StaticClassProxy proxy("IY", &proxy, "1.0.0.0");
    // The dependency list's head is the one just added, so its recorded minimum and hardness can
    // be read back directly.
    proxy.addDependency("IZ", DependencyHard);
    EXPECT_EQ(proxy.getDependencies().getHead()->getMinVersion(), Version("1.0.0.0"));
    EXPECT_TRUE(proxy.getDependencies().getHead()->isHardDependency());
}

// A plugin object of the test: counts calls, may fail on request.
class CTestPlugin : public IPlugin {
public:
    // Each call counts itself. It returns nonzero when the matching fail flag is set, which lets
    // tests drive failed starts and stops of a proxy.
    unsigned int start(IDependencyResolver&) override
    {
        ++m_nStarts;
        return m_bFailStart ? 4 : 0;
    }
    unsigned int stop(IDependencyResolver&) override
    {
        ++m_nStops;
        return m_bFailStop ? 4 : 0;
    }
    // Atomic, so the counts can be read on another thread than the one calling start or stop.
    std::atomic<int> m_nStarts{0};
    std::atomic<int> m_nStops{0};
    bool m_bFailStart = false;
    bool m_bFailStop = false;
};

// Each notification is recorded as a letter: A or S followed by 1 or 0 for whether the handed
// pointer was non-null, and E for an error. Tests compare the whole string, e.g. "A1S1".
class CRecordingUser : public IPluginUser {
public:
    void notifyPluginAvailable(void* p) override { m_events += "A" + std::to_string(p != nullptr); }
    void notifyPluginShutdown(void* p) override { m_events += "S" + std::to_string(p != nullptr); }
    void notifyPluginError() override { m_events += "E"; }
    std::string m_events;
};

TEST(Registration, DuplicatesRefusedFirstProxyWinsLookups)
{
    PluginManager manager;
    int a = 1, b = 2;
    StaticClassProxy* first = new StaticClassProxy("IShared", &a, "1.0.0.0");
    StaticClassProxy* second = new StaticClassProxy("IShared", &b, "1.0.0.0");
    // A null proxy is refused, and so is a pointer already registered. A second, distinct proxy
    // for the same interface name is accepted.
    EXPECT_EQ(manager.registerProxy(nullptr), PluginError);
    EXPECT_EQ(manager.registerProxy(first), PluginOk);
    EXPECT_EQ(manager.registerProxy(first), PluginError);
    EXPECT_EQ(manager.registerProxy(second), PluginOk);

    // A lookup by name alone returns the first proxy registered for that name, and matching is
    // exact and case-sensitive.
    EXPECT_EQ(manager.findRealProxy("IShared"), first);
    EXPECT_EQ(manager.findRealProxy(""), nullptr);
    EXPECT_EQ(manager.findRealProxy("ishared"), nullptr); // exact comparison
    // Adding the object pointer picks the proxy wrapping that object rather than the first by
    // name.
    EXPECT_EQ(manager.findProxyInternal("IShared", &b), second);
    THmiList<IPluginProxy*> all;
    // Both proxies come back in registration order, so the tail is the second one.
    manager.findAllProxiesInternal("IShared", all);
    ASSERT_EQ(all.getCount(), 2u);
    EXPECT_EQ(all.getTail(), second);

    second->addMetaInformation("k", "v1");
    // A second value for the same key replaces the first. The value is looked up per proxy, so the
    // first proxy (object a) has no "k".
    second->addMetaInformation("k", "v2");
    EXPECT_STREQ(manager.getMetaInformationInternal("IShared", &b, "k"), "v2");
    EXPECT_EQ(manager.getMetaInformationInternal("IShared", &a, "k"), nullptr);
}

TEST(Usages, RegistrationNotifiesAndReleaseClears)
{
    int object = 0;
    CRecordingUser user;
    void* var = nullptr;
    PluginManager manager;
    StaticClassProxy* proxy = new StaticClassProxy("IObj", &object, "1.0.0.0");
    ASSERT_EQ(manager.registerProxy(proxy), PluginOk);

    // Releasing a variable that was never requested, or requesting an unknown name, fails without
    // touching the user.
    EXPECT_EQ(manager.releasePluginInstanceInternal(&var), PluginError); // never requested
    EXPECT_EQ(manager.requestPluginInstanceInternal("INone", user, &var, 0), PluginError);

    ASSERT_EQ(manager.makeUsableSync(*proxy), PluginOk);
    // The proxy is started already, so the request with time-out 0 fills var at once and notifies
    // the user "A1".
    EXPECT_EQ(manager.requestPluginInstanceInternal("IObj", user, &var, 0), PluginOk);
    EXPECT_EQ(var, &object);
    EXPECT_EQ(user.m_events, "A1");
    // A variable can carry only one usage; a second registration with the same variable is
    // refused.
    EXPECT_EQ(proxy->registerUsage(user, &var), PluginAlreadyInUse);
    // Started already: nothing to hand to the executor.
    EXPECT_EQ(manager.makeUsableAsync(*proxy, 0), PluginOk);

    // Stopping clears var and notifies "S1" but keeps the usage, which is why the restart below
    // fills var again.
    EXPECT_EQ(manager.makeUnusableSync(*proxy), PluginOk);
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(user.m_events, "A1S1");
    EXPECT_EQ(manager.makeUsableSync(*proxy), PluginOk);
    EXPECT_EQ(var, &object); // the lasting usage gets the restarted plugin
    // Release nulls var and drops the usage, so a repeated release fails.
    EXPECT_EQ(manager.releasePluginInstanceInternal(&var), PluginOk);
    EXPECT_EQ(var, nullptr);
    EXPECT_FALSE(proxy->hasUsages());
    EXPECT_EQ(manager.releasePluginInstanceInternal(&var), PluginError);
}

TEST(StateMachine, WrongStatesAndFailedStartsReportErrorsToUsers)
{
    CTestPlugin plugin;
    CRecordingUser user;
    void* var = nullptr;
    PluginManager manager;
    // Every start of this plugin now fails.
    plugin.m_bFailStart = true;
    modhost::CModHostProxy* proxy = new modhost::CModHostProxy("IFail", &plugin, &plugin, "1.0.0.0");
    // Before registerProxy the proxy has no resolver to start with. This failure comes before the
    // usage exists, so the user sees no E for it.
    EXPECT_EQ(proxy->start(manager), PluginError); // no resolver yet
    ASSERT_EQ(manager.registerProxy(proxy), PluginOk);
    // With the usage registered, each following refused transition sends the user one "E".
    ASSERT_EQ(proxy->registerUsage(user, &var), PluginOk);

    // In state 0, neither unload nor stop is allowed. load reaches Loaded, a second load is
    // refused, and the failing start stays in Loaded. These four errors give "EEEE".
    EXPECT_EQ(proxy->unload(), PluginError);      // state 0
    EXPECT_EQ(proxy->stop(manager), PluginError); // state 0
    EXPECT_EQ(proxy->load(), PluginOk);
    EXPECT_EQ(proxy->load(), PluginError); // state 2
    EXPECT_EQ(proxy->start(manager), PluginError);
    EXPECT_EQ(proxy->getState(), Loaded);
    EXPECT_EQ(user.m_events, "EEEE");

    // A synchronous request with time-out 0 on a plugin that fails to start.
    void* syncVar = &plugin;
    // syncVar starts non-null to show that a failed synchronous request clears it and leaves no
    // usage to release.
    EXPECT_EQ(manager.requestPluginInstanceSyncInternal("IFail", &syncVar, 0), PluginError);
    EXPECT_EQ(syncVar, nullptr);
    EXPECT_EQ(manager.releasePluginInstanceInternal(&syncVar), PluginError);
    // The usage registered above is removed before the user and var go out of scope.
    proxy->unregisterUsage(&var);
}

TEST(StateMachine, StopThatFailsLeavesPluginStartedForItsUsers)
{
    CTestPlugin plugin;
    CRecordingUser user;
    void* var = nullptr;
    PluginManager manager; // destroyed first: stops the plugin while it and its user live
    modhost::CModHostProxy* proxy = new modhost::CModHostProxy("IStubborn", &plugin, &plugin, "1.0.0.0");
    ASSERT_EQ(manager.registerProxy(proxy), PluginOk);
    ASSERT_EQ(manager.makeUsableSync(*proxy), PluginOk);
    ASSERT_EQ(manager.requestPluginInstanceInternal("IStubborn", user, &var, 0), PluginOk); // started: no job
    ASSERT_EQ(var, &plugin);

    plugin.m_bFailStop = true;
    // The stop first notifies "S1". When the plugin's stop fails, the proxy stays Started, hands
    // var back with "A1" and then reports "E".
    EXPECT_EQ(manager.makeUnusableSync(*proxy), PluginError);
    EXPECT_EQ(proxy->getState(), Started);
    EXPECT_EQ(var, &plugin); // still started: users have it again
    EXPECT_EQ(user.m_events, "A1S1A1E");
    plugin.m_bFailStop = false;
    // Once stop succeeds, the proxy goes all the way back to Unloaded.
    EXPECT_EQ(manager.makeUnusableSync(*proxy), PluginOk);
    EXPECT_EQ(proxy->getState(), Unloaded);
}

TEST(Scopes, ChildSeesParentButNotTheOtherWayRound)
{
    PluginManager manager;
    // The root scope gets an empty parent pointer; the child names it as parent.
    boost::shared_ptr<PluginProxyScope> global(new PluginProxyScope(manager, boost::shared_ptr<PluginProxyScope>()));
    boost::shared_ptr<PluginProxyScope> child(new PluginProxyScope(manager, global));
    int g = 0, c = 0;
    StaticClassProxy* inGlobal = new StaticClassProxy("IGlobal", &g, "1.0.0.0");
    StaticClassProxy* inChild = new StaticClassProxy("IChild", &c, "1.0.0.0");
    ASSERT_EQ(global->registerProxy(inGlobal), PluginOk);
    ASSERT_EQ(child->registerProxy(inChild), PluginOk);
    // Registering through a scope makes that scope the proxy's resolver.
    EXPECT_EQ(inChild->getResolver(), child.get());

    void* var = nullptr;
    // The child has no IGlobal of its own, so the request falls back to its parent.
    EXPECT_EQ(child->requestPluginInstanceSyncInternal("IGlobal", &var, 0), PluginOk);
    EXPECT_EQ(var, &g);
    EXPECT_EQ(child->releasePluginInstanceInternal(&var), PluginOk);
    // A parent never looks into its children, by name or by proxy. Such a request yields
    // PluginNotInScope rather than a plain error.
    EXPECT_EQ(global->requestPluginInstanceSyncInternal("IChild", &var, 0), PluginNotInScope);
    EXPECT_EQ(global->requestPluginInstanceSyncInternal(*inChild, &var, 0), PluginNotInScope);
    EXPECT_EQ(global->findProxyInternal("IChild"), nullptr);
    EXPECT_EQ(global->findProxyInternal("IChild", &c), nullptr);
    EXPECT_EQ(child->findProxyInternal("IChild", &c), inChild);
    EXPECT_EQ(child->findProxyInternal("IGlobal"), inGlobal);
    inChild->addMetaInformation("k", "v");
    // Metadata lookups are filtered by scope the same way as proxy lookups.
    EXPECT_EQ(global->getMetaInformationInternal("IChild", &c, "k"), nullptr);
    EXPECT_STREQ(child->getMetaInformationInternal("IChild", &c, "k"), "v");
    // The manager itself sees everything.
    EXPECT_EQ(manager.findRealProxy("IChild"), inChild);
}

// A request by name takes the scope's own proxies in the order they were
// registered through the scope (not the manager's order), then the parent's.
// A proxy the manager keeps after a failed unregister goes behind the others.
TEST(Scopes, RequestsByNameTakeTheFirstOwnProxyOfThatName)
{
    PluginManager manager;
    boost::shared_ptr<PluginProxyScope> global(new PluginProxyScope(manager, boost::shared_ptr<PluginProxyScope>()));
    boost::shared_ptr<PluginProxyScope> child(new PluginProxyScope(manager, global));
    int g = 0, c2 = 0, other = 0;
    CTestPlugin stubborn;
    StaticClassProxy* inGlobal = new StaticClassProxy("IShared", &g, "1.0.0.0");
    // A CModHostProxy around a CTestPlugin lets this proxy's stop be made to fail, which the
    // unregister steps below rely on.
    modhost::CModHostProxy* first = new modhost::CModHostProxy("IShared", &stubborn, &stubborn, "1.0.0.0");
    StaticClassProxy* second = new StaticClassProxy("IShared", &c2, "1.0.0.0");
    StaticClassProxy* unrelated = new StaticClassProxy("IOther", &other, "1.0.0.0");
    ASSERT_EQ(global->registerProxy(inGlobal), PluginOk);
    // IOther is registered first to show that the order only matters among proxies of the same
    // name.
    ASSERT_EQ(child->registerProxy(unrelated), PluginOk);
    ASSERT_EQ(child->registerProxy(first), PluginOk);
    ASSERT_EQ(child->registerProxy(second), PluginOk);

    // The helper requests with a 1000 time-out and releases at once, so no usage is left between
    // calls. It returns null on any failure.
    auto request = [](PluginProxyScope& scope, const char* name) -> void* {
        void* var = nullptr;
        if (scope.requestPluginInstanceSyncInternal(name, &var, 1000) != PluginOk) {
            return nullptr;
        }
        void* got = var;
        scope.releasePluginInstanceInternal(&var);
        return got;
    };
    // Both own IShared proxies shadow the parent's; the first registered through the child wins.
    EXPECT_EQ(request(*child, "IShared"), &stubborn);
    EXPECT_EQ(request(*global, "IShared"), &g);
    EXPECT_EQ(request(*child, "IOther"), &other);
    EXPECT_EQ(request(*child, "ishared"), nullptr); // exact comparison
    EXPECT_EQ(request(*child, ""), nullptr);
    EXPECT_EQ(global->unregisterProxy(first), PluginError); // not registered through that scope

    stubborn.m_bFailStop = true;
    // The failing stop makes unregister fail. The proxy stays in scope, but it moves behind
    // second, so second now answers.
    EXPECT_EQ(child->unregisterProxy(first), PluginError); // the manager keeps it
    EXPECT_TRUE(child->isInScope(first));
    EXPECT_EQ(request(*child, "IShared"), &c2);
    EXPECT_EQ(child->unregisterProxy(second), PluginOk);
    // With second gone, the kept proxy is again the child's only IShared.
    EXPECT_EQ(request(*child, "IShared"), &stubborn);
    stubborn.m_bFailStop = false;
    EXPECT_EQ(child->unregisterProxy(first), PluginOk);
    EXPECT_FALSE(child->isInScope(first));
    // After the successful unregister, the child has no IShared of its own, and the name resolves
    // to the parent's.
    EXPECT_EQ(request(*child, "IShared"), &g); // now the parent's
    EXPECT_TRUE(child->hasOwnProxies());
    EXPECT_EQ(child->unregisterProxy(unrelated), PluginOk);
    EXPECT_FALSE(child->hasOwnProxies());
    void* var = nullptr;
    // With no own proxies left, IOther is found in neither scope.
    EXPECT_EQ(child->requestPluginInstanceSyncInternal("IOther", &var, 0), PluginNotInScope);
}

// The job fulfils the referenced promise when run, so the promise must outlive the job.
class CFlagJob : public Runnable {
public:
    explicit CFlagJob(std::promise<void>& done) : m_rDone(done) {}
    void run() override { m_rDone.set_value(); }

private:
    std::promise<void>& m_rDone;
};

TEST(Executor, RunsJobsOnWorkersAndRefusesWhenClosed)
{
    Executor executor;
    // A null job is refused.
    EXPECT_FALSE(executor.add(nullptr, 0));
    std::promise<void> done[2];
    EXPECT_TRUE(executor.add(new CFlagJob(done[0]), 0));
    EXPECT_TRUE(executor.add(new CFlagJob(done[1]), 20));
    // The 30-second bound only keeps a hung worker from hanging the test.
    EXPECT_EQ(done[0].get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(executor.isClosed());
    executor.close(true); // waits for the delayed job
    // close(true) has waited for the delayed job, so its future must be ready without any wait.
    EXPECT_EQ(done[1].get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(executor.isClosed());
    std::promise<void> late;
    // Once closed, the executor refuses new jobs.
    EXPECT_FALSE(executor.add(new CFlagJob(late), 0));
}

} // namespace
