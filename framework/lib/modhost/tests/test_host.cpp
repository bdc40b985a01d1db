// The host layer: the process-wide manager, thread scopes, registration of
// existing objects under their interface names, bundles and usages.
#include "CModHostBundle.h"
#include "CModHostUsage.h"
#include "COSThread.h"
#include "ModHost.h"
#include "ModHostTestUtil.h"

#include <gtest/gtest.h>

#include <future>

using namespace PluginFramework;
using modhost::CModHostManager;

// answer returns 42 in CVariantServer, which shows that a handed-out pointer really points at this
// base subobject.
class IHmiVariantServer {
public:
    virtual ~IHmiVariantServer() {}
    virtual int answer() const = 0;
};

namespace vehicle {
// Its registered name must keep the "vehicle::" qualifier.
class IVehicleInfo {
public:
    virtual ~IVehicleInfo() {}
};
} // namespace vehicle

// Filed under its own type name "CBundledPlugin".
class CBundledPlugin : public IPlugin {
public:
    // Each start and stop logs "start:<name>" or "stop:<name>". A stop returns nonzero only while
    // the name is "failing", so renaming the object changes whether its stop fails.
    explicit CBundledPlugin(const char* szName) : m_name(szName) {}
    unsigned int start(IDependencyResolver&) override
    {
        mhtest::logEvent("start:" + m_name);
        return 0;
    }
    unsigned int stop(IDependencyResolver&) override
    {
        mhtest::logEvent("stop:" + m_name);
        return m_name == "failing" ? 3 : 0;
    }
    std::string m_name;
};

namespace {

class COther {
public:
    virtual ~COther() {}
    int m_nPadding = 7;
};

// Two bases, so the interface pointer differs from the object's address.
class CVariantServer : public COther, public IHmiVariantServer, public vehicle::IVehicleInfo {
public:
    int answer() const override { return 42; }
};

// Each test starts from reset control state and a new global host manager built with nullptr (no
// existing manager). The manager is disposed afterwards.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        mhtest::resetControl();
        CModHostManager::initPluginManagerGlobals(nullptr);
    }
    void TearDown() override { CModHostManager::disposePluginManagerGlobal(); }
    // Reads the static pointer directly, so tests see it without going through getPluginManager's
    // repair path.
    CModHostManager* host() { return CModHostManager::s_pModHostManager; }
};

TEST_F(HostFixture, InitialisesOnceAndRegistersItself)
{
    ASSERT_NE(host(), nullptr);
    PluginProxy* self = host()->getManager()->findRealProxy("IModHostManager");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->getConcretePluginPointer(), static_cast<IModHostManager*>(host()));
    EXPECT_EQ(self->getVersion(), Version("1.0.0.0"));

    // Warning, trace and console output are enabled on this channel so the capture sees the init
    // messages.
    mhtest::ScopeLevel level("ModHost_PluginManager_init", QTX_LVL_WARNING | QTX_LVL_TRACE | QTX_LVL_CONSOLE);
    CHmiDiagCapture capture;
    CModHostManager* before = host();
    // A second init with nullptr keeps the existing manager and prints a warning instead of
    // replacing it.
    CModHostManager::initPluginManagerGlobals(nullptr);
    EXPECT_EQ(host(), before);
    EXPECT_EQ(capture.prints(), std::vector<std::string>{"[ModHost] PluginManager::init s_pModHostManager != nullptr"});

    // A library handed the host's manager uses that one.
    CModHostManager::initPluginManagerGlobals(before);
    // Passing in an existing manager keeps that manager and logs that it is used.
    EXPECT_EQ(host(), before);
    EXPECT_TRUE(capture.printed("[ModHost] PluginManager::init use existing pluginmanager "));
}

TEST_F(HostFixture, UseBeforeInitialisationIsReportedAndRepaired)
{
    // Disposing first means getPluginManager finds no manager. It asserts, prints a warning and
    // creates one, which then becomes host().
    CModHostManager::disposePluginManagerGlobal();
    CHmiDiagCapture capture;
    CModHostManager* manager = modhost::getPluginManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, host());
    EXPECT_TRUE(capture.hasAssert("nullptr != s_pModHostManager",
                                  "Forget to call CModHostManager::initPluginManagerGlobals?"));
    EXPECT_TRUE(capture.printed("WARNING: Forget to call CModHostManager::initPluginManagerGlobals!"));
    capture.clear();
    // After that repair, looking up a thread scope raises no further assert.
    modhost::getCurrentThreadPluginScope(false);
    EXPECT_TRUE(capture.asserts().empty());
}

TEST_F(HostFixture, ThreadScopes)
{
    const modhost::PluginScopePtr global = host()->getResolver();
    // A null thread yields the manager's global scope even when creation is asked for.
    EXPECT_EQ(host()->getThreadScope(nullptr, true), global);
    std::async(std::launch::async, [&] {
        // A new thread without a scope of its own sees the global one. With true, it gets its own
        // scope parented to the global one, and later calls return that same scope.
        EXPECT_EQ(modhost::getCurrentThreadPluginScope(false), global);
        const modhost::PluginScopePtr own = modhost::getCurrentThreadPluginScope(true);
        EXPECT_NE(own, global);
        EXPECT_EQ(own->getParent(), global);
        EXPECT_EQ(modhost::getCurrentThreadPluginScope(false), own);
        EXPECT_EQ(modhost::getCurrentThreadPluginScope(true), own);
        host()->unregisterThreadScope(COSThread::getCurrentThreadObj(), own);
        // Unregistering the thread's scope makes lookups fall back to the global scope.
        EXPECT_EQ(modhost::getCurrentThreadPluginScope(false), global);
        modhost::PluginScopePtr mine(new PluginProxyScope(*host()->getManager(), global));
        host()->registerThreadScope(COSThread::getCurrentThreadObj(), mine);
        host()->registerThreadScope(COSThread::getCurrentThreadObj(), own); // has one already
        // The first registration for a thread stays; the second call above left mine in place.
        EXPECT_EQ(modhost::getCurrentThreadPluginScope(true), mine);
        // The scope is removed before the thread ends.
        host()->unregisterThreadScope(COSThread::getCurrentThreadObj(), mine);
    }).get();
}

TEST_F(HostFixture, StaticPluginsAreFiledUnderTheInterfaceTypeName)
{
    // The name is the fully qualified type name, namespace included.
    EXPECT_STREQ(modhost::TInterfaceName<IHmiVariantServer>::get(), "IHmiVariantServer");
    EXPECT_STREQ(modhost::TInterfaceName<modhost::IModHostBundle>::get(), "modhost::IModHostBundle");

    CVariantServer server;
    // The same object is filed twice, once under each interface name.
    StaticClassProxy* proxy = modhost::registerStaticPlugin<CVariantServer, IHmiVariantServer>(server);
    EXPECT_STREQ(proxy->getImplementedInterface(), "IHmiVariantServer");
    StaticClassProxy* info = modhost::registerStaticPlugin<CVariantServer, vehicle::IVehicleInfo>(server);
    EXPECT_STREQ(info->getImplementedInterface(), "vehicle::IVehicleInfo");

    // Found by name and handed out as the interface pointer.
    void* var = nullptr;
    ASSERT_EQ(host()->getResolver()->requestPluginInstanceSyncInternal("IHmiVariantServer", &var, 0), PluginOk);
    // The pointer handed out is the IHmiVariantServer subobject, so calling through it returns 42.
    EXPECT_EQ(static_cast<IHmiVariantServer*>(var)->answer(), 42);
    EXPECT_EQ(host()->getResolver()->releasePluginInstanceInternal(&var), PluginOk);

    // Registered in a thread's scope, it is invisible to the global scope.
    std::async(std::launch::async, [&] {
        // This registration goes into the thread's own scope, so the global view still counts only
        // the proxy registered above.
        modhost::registerStaticPlugin<CVariantServer, vehicle::IVehicleInfo>(server,
                                                                             modhost::getCurrentThreadPluginScope(true));
    }).get();
    THmiList<IPluginProxy*> visible;
    host()->getResolver()->findAllProxiesInternal("vehicle::IVehicleInfo", visible);
    EXPECT_EQ(visible.getCount(), 1u);
}

// bundleInit always succeeds and counts its calls.
class CTestBundle : public modhost::CModHostBundle {
public:
    bool bundleInit() override
    {
        ++m_nInits;
        return true;
    }
    int m_nInits = 0;
};

TEST_F(HostFixture, BundlesStartAndStopTheirPlugins)
{
    CBundledPlugin now("now"), later("later"), never("never"), failing("failing");
    // All four proxies are filed under the same name, "CBundledPlugin".
    modhost::CModHostProxy* pNow = modhost::registerPlugin<CBundledPlugin, CBundledPlugin>(now);
    modhost::CModHostProxy* pLater = modhost::registerPlugin<CBundledPlugin, CBundledPlugin>(later);
    modhost::CModHostProxy* pNever = modhost::registerPlugin<CBundledPlugin, CBundledPlugin>(never);
    modhost::CModHostProxy* pFailing = modhost::registerPlugin<CBundledPlugin, CBundledPlugin>(failing);
    // The pointer is kept to check the proxy after the bundle is destroyed.
    PluginProxy* bundleProxy;
    {
        CTestBundle bundle;
        bundleProxy = bundle.getBundleProxy();
        EXPECT_STREQ(bundleProxy->getImplementedInterface(), "modhost::IModHostBundle");
        EXPECT_EQ(bundleProxy->getConcretePluginPointer(), static_cast<modhost::IModHostBundle*>(&bundle));

        EXPECT_TRUE(bundle.bundleAutostart()); // nothing added yet: bundleInit runs
        EXPECT_EQ(bundle.m_nInits, 1);
        // Stopping a bundle with nothing in it succeeds.
        EXPECT_TRUE(bundle.bundleStop());

        // A null proxy is refused. eModHostAutostartOnAdd starts the plugin at once,
        // eModHostAutostartWithBundle waits for bundleAutostart, and eModHostAutostartNever stays
        // Unloaded.
        EXPECT_EQ(bundle.bundleAdd(nullptr, modhost::eModHostAutostartOnAdd), PluginError);
        EXPECT_EQ(bundle.bundleAdd(pNow, modhost::eModHostAutostartOnAdd), PluginOk);
        EXPECT_EQ(pNow->getState(), Started);
        EXPECT_EQ(bundle.bundleAdd(pLater, modhost::eModHostAutostartWithBundle), PluginOk);
        EXPECT_EQ(bundle.bundleAdd(pNever, modhost::eModHostAutostartNever), PluginOk);
        EXPECT_EQ(bundle.bundleAdd(pFailing, modhost::eModHostAutostartWithBundle), PluginOk);
        EXPECT_EQ(pLater->getState(), Unloaded);

        // This autostart leaves the init count at 1 and starts only the WithBundle plugins.
        EXPECT_TRUE(bundle.bundleAutostart());
        EXPECT_EQ(bundle.m_nInits, 1);
        EXPECT_EQ(pLater->getState(), Started);
        EXPECT_EQ(pFailing->getState(), Started);
        EXPECT_EQ(pNever->getState(), Unloaded);

        // The failing plugin's stop makes the bundle's stop fail.
        mhtest::ScopeLevel level("ModHost_PluginProxy", QTX_LVL_ERROR | QTX_LVL_CONSOLE);
        CHmiDiagCapture capture;
        // Only the failing plugin stays Started. Its failure makes the bundle proxy's own stop
        // fail too, and both print an error line.
        EXPECT_FALSE(bundle.bundleStop());
        EXPECT_EQ(pNow->getState(), Unloaded);
        EXPECT_EQ(pLater->getState(), Unloaded);
        EXPECT_EQ(pFailing->getState(), Started);
        EXPECT_TRUE(capture.printed("[CModHostProxy] Plugin CBundledPlugin didn't stop. Error: 3"));
        EXPECT_TRUE(capture.printed("[CModHostProxy] Plugin modhost::IModHostBundle didn't stop. Error: 4"));
        // Renamed so any later stop of this plugin succeeds.
        failing.m_name = "fixed";
    }
    // The destroyed bundle's proxy stays registered but no longer reaches it.
    EXPECT_EQ(bundleProxy->getState(), Unloaded);
    // The destroyed bundle's proxy cannot be started, and a null proxy is refused by both
    // startPlugin and stopPlugin.
    EXPECT_EQ(host()->startPlugin(bundleProxy), PluginError);
    EXPECT_EQ(host()->startPlugin(nullptr), PluginError);
    EXPECT_EQ(host()->stopPlugin(nullptr), PluginError);
}

TEST_F(HostFixture, UsageSignalsEveryNotificationAndCopiesWithoutState)
{
    CBundledPlugin object("used");
    modhost::CModHostProxy* proxy = modhost::registerPlugin<CBundledPlugin, CBundledPlugin>(object);
    IDependencyResolver* resolver = host()->getResolver().get();
    // The usage converts to false until it has been notified that the plugin is available.
    modhost::CModHostUsage usage(resolver, "CBundledPlugin", true);
    EXPECT_FALSE(usage);
    void* var = nullptr;
    // The availability notification gives the semaphore, so the take returns within the 30000
    // bound and the usage turns true.
    ASSERT_EQ(resolver->requestPluginInstanceInternal("CBundledPlugin", usage, &var, 0), PluginOk);
    EXPECT_TRUE(usage.semaphoreTakeWithTimeout(30000));
    EXPECT_TRUE(usage);
    EXPECT_EQ(var, &object);

    // A copy keeps the flag but starts with no availability and its own empty semaphore.
    modhost::CModHostUsage copy(usage);
    EXPECT_FALSE(copy);
    EXPECT_TRUE(copy.getFlag());
    EXPECT_FALSE(copy.semaphoreTryTake()); // its own semaphore

    // The stop notifies shutdown: it gives the semaphore again and makes the usage false.
    EXPECT_EQ(host()->stopPlugin(proxy), PluginOk);
    EXPECT_TRUE(usage.semaphoreTryTake());
    EXPECT_FALSE(usage);
    // The usage stays registered after the stop, so releasing it still succeeds.
    EXPECT_EQ(resolver->releasePluginInstanceInternal(&var), PluginOk);
}

TEST_F(HostFixture, LoadFillsTheGlobalScopeOrAGivenRegistry)
{
    // The temp directory holds a link to the test plugin library and a manifest with Alpha at
    // autostartDelay 0.
    hmitest::CTestTempDir dir{"modhost-test"};
    dir.link("libmhtest_plugins.so", MHTEST_PLUGINS_LIB);
    dir.write("m.xml", mhtest::bundleManifest(mhtest::plugin("Alpha", "IAlpha", "1.0.0", "", " autostartDelay=\"0\"")));
    mhtest::ScopeLevel level("ModHost_PluginManager_load", QTX_LVL_TRACE | QTX_LVL_CONSOLE);
    CHmiDiagCapture capture;
    // A null registry loads into the global scope, which the trace line shows as "(nil)".
    host()->load(dir.path().c_str(), nullptr, false);
    EXPECT_TRUE(capture.printed("[ModHost] PluginManager::load in instance "));
    EXPECT_TRUE(capture.printed(" from dir " + dir.path() + " in registry (nil), globalscope "));
    EXPECT_TRUE(host()->getResolver()->isInScope(host()->getManager()->findRealProxy("IAlpha")));
    // With delay 0, Alpha is started by the time startAllAutostartProxies returns.
    host()->getManager()->startAllAutostartProxies();
    EXPECT_EQ(host()->getManager()->findRealProxy("IAlpha")->getState(), Started);

    std::async(std::launch::async, [&] {
        modhost::PluginScopePtr own = modhost::getCurrentThreadPluginScope(true);
        dir.write("m.xml", mhtest::bundleManifest(mhtest::plugin("Beta", "IBeta", "1.0.0")));
        // Loading with the thread's own scope as registry puts IBeta in that scope only, not in
        // the global one.
        host()->load(dir.path().c_str(), own.get(), false);
        PluginProxy* beta = host()->getManager()->findRealProxy("IBeta");
        ASSERT_NE(beta, nullptr);
        EXPECT_TRUE(own->isInScope(beta));
        EXPECT_FALSE(host()->getResolver()->isInScope(beta));
    }).get();
}

} // namespace
