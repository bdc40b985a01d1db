#include "CHmiHost.h"

#include "CCfgVaultClient.h"
#include "CCodingChangeChecker.h"
#include "CHmiLanguageCodingHelper.h"
#include "CHmiTestCmdService.h"
#include "CHostTestCommands.h"
#include "CHmiMainDispatcher.h"
#include "CHostStreamServer.h"
#include "CHmiTimer.h"
#include "CHmiVariantServer.h"
#include "CSystemPropertyService.h"
#include "CHostConsole.h"
#include "CHostNotifier.h"
#include "CHostUnitPool.h"
#include "COSFile.h"
#include "DynamicLibrary.h"
#include "DynamicLibraryPluginProxy.h"
#include "HmiPlatform.h"
#include "IDependencyResolver.h"
#include "ManifestReport.h"
#include "PluginDependency.h"
#include "StaticClassProxy.h"
#include "XmlDynamicLibraryPluginProxy.h"
#include "ModHost.h"
#include "QTX_storage.h"
#include "QTX_tracesite.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

QTX_SCOPE(HmiHost_CHmiHost, 0x34);

namespace {
// Messages of the trace agent queue the host asks for.
const int kTraceQueueCapacity = 1024;
// The registry's build version: a store written by another build version is
// still read, the value is kept in the store for diagnostics.
const unsigned int kRegistryBuildVersion = 1;
// The host's own application in the registry: it keeps nothing, it only opens
// the store at start.
const unsigned short kHostAppID = 1;
// The coding service's report when the settings page cannot be attached.
const char kNoPageReport[] = "Unable to access syset page!";

// The service manager's status line follows the reports while the host runs
// as its service.
CHostNotifier* g_pStatusNotifier = nullptr;

// One line on standard output and the same text as a trace of the host scope.
__attribute__((format(printf, 1, 2))) void report(const char* format, ...)
{
    char text[240];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hostLine(CHostConsole::eInfo, "hmihost: %s", text);
    QTX_TRACE(HmiHost_CHmiHost, "%s", text);
    if (g_pStatusNotifier != nullptr) {
        g_pStatusNotifier->status(text);
    }
}
} // namespace

CHmiHost::CHmiHost(const SHmiHostOptions& options) : m_options(options)
{
    if (m_options.levelsFile.empty()) {
        m_options.levelsFile = m_options.storePath + ".levels";
    }
}

CHmiHost::~CHmiHost()
{
    stop();
    if (g_pStatusNotifier == m_pNotifier.get()) {
        g_pStatusNotifier = nullptr;
    }
}

bool CHmiHost::start()
{
    if (m_options.notify) {
        std::string why;
        m_pNotifier.reset(new CHostNotifier());
        if (m_pNotifier->open(why)) {
            g_pStatusNotifier = m_pNotifier.get();
        }
        if (!why.empty()) {
            hostLine(CHostConsole::eWarning, "hmihost: --notify: %s", why.c_str());
        }
    }
    // 1. Trace client. Every library's scopes registered themselves when the
    // library was loaded; QTX_open applies the stored levels to them.
    if (!m_options.agentPath.empty()) {
        setenv("QTX_AGENT_DEVICE", m_options.agentPath.c_str(), 1);
    }
    QTX_storageSetFile(m_options.levelsFile.c_str());
    const int rc = QTX_open(m_options.traceName.c_str(), kTraceQueueCapacity, QTX_storageFileRead,
                            QTX_storageFileWrite);
    m_bTraceOpen = rc == 1;
    if (!m_bTraceOpen) {
        const char* device = getenv("QTX_AGENT_DEVICE");
        hostLine(CHostConsole::eWarning, "hmihost: no trace agent at %s (code %d); running without trace",
                device != nullptr && *device != '\0' ? device : "/dev/KVZQTXagent", rc);
    }
    report("trace client open (levels in %s)", m_options.levelsFile.c_str());

    // 2. The process-wide plugin manager.
    modhost::CModHostManager::initPluginManagerGlobals(nullptr);
    m_bPluginManager = true;

    // 3. The system property service, then the main dispatcher that routes
    // events between the units.
    m_pProperties.reset(new CSystemPropertyService());
    modhost::registerStaticPlugin<CSystemPropertyService, ISystemPropertyService>(*m_pProperties);
    m_pMainDispatcher.reset(new CHmiMainDispatcher());

    // 4. The variant server registers itself as "IHmiVariantServer"; init
    // attaches the settings page and reads the coding from it. Without a
    // page every coding feature reads as not set, and the host runs on: the
    // coding service's reports of the missing page (one per coding block)
    // become one line saying so.
    m_pVariantServer.reset(new CHmiVariantServer(m_options.eRole));
    m_pVariantServer->setCodingPage(m_options.pageName.c_str(), m_options.lockName.c_str());
    CHostConsole* pConsole = CHostConsole::get();
    if (pConsole != nullptr) {
        pConsole->hold();
    }
    m_pVariantServer->init();
    if (pConsole != nullptr) {
        bool bNoPage = false;
        for (const std::string& line : pConsole->heldLines()) {
            bNoPage = bNoPage || line.find(kNoPageReport) != std::string::npos;
        }
        pConsole->release(bNoPage);
        if (bNoPage) {
            hostLine(CHostConsole::eWarning,
                     "hmihost: no settings page %s: the host runs without a coding (every coding feature reads as "
                     "not set, composite features follow from that and the role)",
                     m_options.pageName.c_str());
        }
    }
    // A coding with a block not read or not verified is named invalid here
    // (the reports of the loading say which block and why).
    report("variant server on %s (role %d): produced %02u/%02u, VA checksum 0x%08x, IVA checksum 0x%08x, coding %s",
           m_options.pageName.c_str(), static_cast<int>(m_options.eRole), m_pVariantServer->getProductionMonth(),
           m_pVariantServer->getProductionYear(), m_pVariantServer->getVACheckSum(),
           m_pVariantServer->getIVACheckSum(), m_pVariantServer->isVACodingValid() ? "valid" : "invalid");

    // 5. The registry service, offered as "ICfgVaultService". A store that
    // cannot be written would lose everything the plugins keep: refuse to
    // run on it rather than find out at the end.
    boost::system::error_code ec;
    const boost::filesystem::path store(m_options.storePath);
    std::string why;
    if (!checkStoreFolder(why)) {
        hostLine(CHostConsole::eError, "hmihost: cannot keep the registry on %s: %s", m_options.storePath.c_str(), why.c_str());
        return false;
    }
    m_pRegistry.reset(new CCfgVaultClient());
    m_bRegistryAllocated = m_pRegistry->allocRegistry("hmi", m_options.storePath.c_str(),
                                                      store.parent_path().string().c_str(), 0,
                                                      kRegistryBuildVersion);
    if (!m_bRegistryAllocated) {
        hostLine(CHostConsole::eError, "hmihost: cannot allocate the registry on %s", m_options.storePath.c_str());
        return false;
    }
    // The registry opens its store with the first handle. Open it now, so that
    // the final flush has a store to write even when a stop comes before any
    // plugin used the registry (a flush of a store never opened fails).
    const unsigned int hProbe = m_pRegistry->regKeyOpen(kHostAppID, false);
    if (hProbe == 0) {
        hostLine(CHostConsole::eError, "hmihost: cannot open the registry on %s", m_options.storePath.c_str());
        return false;
    }
    m_pRegistry->regKeyClose(hProbe);
    modhost::registerStaticPlugin<CCfgVaultClient, ICfgVaultService>(*m_pRegistry);
    report("registry on %s.ffs", m_options.storePath.c_str());

    // The coding against the one recorded at the last start; then the test
    // command service (it answers only when the coding enables it).
    checkCoding();
    m_pTestCmdService.reset(new CHmiTestCmdService());
    // Its start and stop do nothing: offered like the host's other services
    // (and, like them, not counted among the plugins).
    modhost::registerStaticPlugin<CHmiTestCmdService, CHmiTestCmdService>(*m_pTestCmdService);

    // Then the processing units. Each registers its listeners and its
    // "IHmiProcUnit" plugin on its own thread before startThread returns.
    m_pUnits.reset(new CHostUnitPool(*m_pMainDispatcher));
    const int nAlivePeriodMs = m_pNotifier ? m_pNotifier->getUnitAlivePeriodMs() : 0;
    if (!m_pUnits->start(m_options.nUnits, why, m_pNotifier.get(), nAlivePeriodMs)) {
        hostLine(CHostConsole::eError, "hmihost: %s", why.c_str());
        return false;
    }
    m_pUnits->offer();
    report("%u units running", m_options.nUnits);
    // The host's test commands, on the first unit (queued before any event
    // stream can bring a command).
    m_facts.nUnits = m_options.nUnits;
    m_pTestCommands.reset(new CHostTestCommands(*m_pTestCmdService, m_facts));
    if (!m_pUnits->front()->attachClient(m_pTestCommands.get())) {
        hostLine(CHostConsole::eWarning, "hmihost: the test commands cannot attach to unit %u", m_pUnits->front()->getID());
    }

    // 6. Event streams from other processes: received events go out from the
    // first unit; units hand events back through "IHmiDataSink".
    if (m_options.listenPort >= 0) {
        CHostStreamServer::SLimits limits;
        limits.nIdleMs = m_options.streamIdleSecs * 1000U;
        m_pStreamServer.reset(new CHostStreamServer(*m_pUnits->front(), limits));
        std::string whyNot;
        if (!m_pStreamServer->start(m_options.listenAddress, static_cast<unsigned int>(m_options.listenPort), whyNot)) {
            hostLine(CHostConsole::eError, "hmihost: %s", whyNot.c_str());
            return false;
        }
        modhost::registerStaticPlugin<CHostStreamServer, IHmiDataSink>(*m_pStreamServer);
        report("listening for event streams on %s:%u", m_options.listenAddress.c_str(), m_pStreamServer->getPort());
    }

    // 7. Plugins: register every manifest's proxies, then start those that
    // ask for it (autostartDelay 0 now, larger delays on the manager's workers).
    modhost::CModHostManager* pManager = modhost::getPluginManager();
    std::vector<std::string> dirs(1, m_options.pluginDir);
    dirs.insert(dirs.end(), m_options.morePluginDirs.begin(), m_options.morePluginDirs.end());
    // What the manifests say that is not read as written: printed as the
    // manifests load ("FILE:LINE: warning: ..."), counted for --strict.
    PluginFramework::ManifestReport manifestFindings;
    unsigned int nFolderProblems = 0;
    for (const std::string& dir : dirs) {
        report("loading plugins from %s", dir.c_str());
        nFolderProblems += checkPluginFolder(dir);
        pManager->load(dir.c_str(), nullptr, false, &manifestFindings);
    }
    // The plugins' trace scopes register when their libraries load. Load
    // them now and apply the stored levels, so that a plugin's first traces
    // at its start already follow the levels persisted with the trace tool.
    const unsigned int nLibraryProblems = preloadPluginLibraries();
    QTX_initScopesFromStorage(QTX_storageFileRead);
    pManager->getManager()->startAllAutostartProxies();
    for (void* handle : m_preloaded) {
        hmi_library_close(handle);
    }
    m_preloaded.clear();
    // Libraries loaded just now (none but by a plugin's own doing) brought
    // scopes of their own: give them their stored levels too.
    QTX_initScopesFromStorage(QTX_storageFileRead);
    const unsigned int nUnstarted = explainUnstartedPlugins();
    countPlugins();
    report("started: %u of %u plugins running, %u starting later", m_nStartedPlugins, m_nPlugins,
           m_nDelayedPlugins);
    const size_t nMismatches = countInterfaceMismatches();
    if (m_options.bStrict && nFolderProblems + nLibraryProblems > 0) {
        hostLine(CHostConsole::eError, "hmihost: %u plugin folder, manifest or library problem(s) (--strict)",
                nFolderProblems + nLibraryProblems);
        m_bStrictFailure = true;
    }
    if (m_options.bStrict && (manifestFindings.count() > 0 || nMismatches > 0)) {
        hostLine(CHostConsole::eError, "hmihost: %zu manifest problem(s) (--strict)",
                 manifestFindings.count() + nMismatches);
        m_bStrictFailure = true;
    }
    if (m_options.bStrict && nUnstarted > 0) {
        hostLine(CHostConsole::eError, "hmihost: %u autostart plugin(s) did not start (--strict)", nUnstarted);
        m_bStrictFailure = true;
    }
    if (m_bStrictFailure) {
        return false;
    }
    if (m_pNotifier) {
        m_pNotifier->ready(m_options.nUnits);
    }
    return true;
}

bool CHmiHost::checkStoreFolder(std::string& why) const
{
    const boost::filesystem::path store(m_options.storePath);
    const boost::filesystem::path folder = store.has_parent_path() ? store.parent_path() : boost::filesystem::path(".");
    boost::system::error_code ec;
    boost::filesystem::create_directories(folder, ec);
    if (ec) {
        why = "the folder " + folder.string() + " cannot be created (" + ec.message() + ")";
        return false;
    }
    if (!boost::filesystem::is_directory(folder, ec)) {
        why = folder.string() + " is not a folder";
        return false;
    }
    // The flush creates its files there: try once with a file of our own.
    const std::string probe = m_options.storePath + ".probe";
    COSFile file;
    if (!file.open(probe.c_str(), COSFile::eCreateWrite | COSFile::ePrivate | COSFile::eNoFollow)) {
        why = "no file can be created in the folder " + folder.string() + " (" + strerror(errno) + ")";
        return false;
    }
    file.close();
    deleteFile(probe.c_str());
    return true;
}

bool CHmiHost::stop()
{
    if (!m_bPluginManager && !m_bTraceOpen && !m_pRegistry && !m_pVariantServer && !m_pProperties) {
        return true;
    }
    bool bStored = true;
    if (m_pNotifier) {
        m_pNotifier->stopping();
    }
    report("stopping");
    // No more events from other processes; the server object stays until the
    // plugins are gone (they may still put events, which then go nowhere).
    if (m_pStreamServer) {
        m_pStreamServer->stop();
    }
    // Units first: each detaches its plugin clients on its own thread, then
    // removes its listeners and registrations and releases its queued events.
    if (m_pUnits) {
        m_pUnits->stopThreads();
    }
    // Every plugin is stopped (dependents before what they depend on) and
    // destroyed, together with the static registrations above.
    if (m_bPluginManager) {
        modhost::CModHostManager::disposePluginManagerGlobal();
        m_bPluginManager = false;
    }
    // No timer may fire into a unit once it is gone.
    CHmiTimer::stop();
    m_pStreamServer.reset();
    m_pUnits.reset();
    // Detached with the units; the service's registration went with the manager.
    m_pTestCommands.reset();
    m_pTestCmdService.reset();
    m_pMainDispatcher.reset();
    // Their plugin registrations went with the plugin manager.
    m_pVariantServer.reset();
    m_pProperties.reset();
    if (m_pRegistry) {
        if (m_bRegistryAllocated) {
            bStored = m_pRegistry->regFlush(false);
            if (!bStored) {
                hostLine(CHostConsole::eError, "hmihost: the registry could not be stored on %s.ffs; changes since the last "
                                "flush are lost", m_options.storePath.c_str());
            }
            m_pRegistry->freeRegistry();
            m_bRegistryAllocated = false;
        }
        m_pRegistry.reset();
    }
    report("stopped");
    if (m_bTraceOpen) {
        QTX_close();
        m_bTraceOpen = false;
    }
    return bStored;
}

unsigned int CHmiHost::checkPluginFolder(const std::string& dir) const
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        hostLine(CHostConsole::eWarning, "hmihost: plugin directory %s does not exist", dir.c_str());
        return 1;
    }
    fs::directory_iterator it(dir, ec);
    if (ec) {
        hostLine(CHostConsole::eWarning, "hmihost: plugin directory %s cannot be read (%s)", dir.c_str(), ec.message().c_str());
        return 1;
    }
    unsigned int nProblems = 0;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".xml") {
            continue;
        }
        COSFile file;
        char probe = 0;
        if (!file.open(path.string().c_str(), COSFile::eRead) || file.read(&probe, 1) < 0) {
            hostLine(CHostConsole::eWarning, "hmihost: manifest %s cannot be read (%s)", path.string().c_str(), strerror(errno));
            ++nProblems;
        }
    }
    if (ec) {
        hostLine(CHostConsole::eWarning, "hmihost: plugin directory %s cannot be read (%s)", dir.c_str(), ec.message().c_str());
        ++nProblems;
    }
    return nProblems;
}

unsigned int CHmiHost::preloadPluginLibraries()
{
    THmiList<PluginFramework::PluginProxy*> proxies;
    modhost::getPluginManager()->getManager()->getAllProxies(proxies);
    unsigned int nProblems = 0;
    for (PluginFramework::PluginProxy* proxy : proxies) {
        const auto* pDynamic = dynamic_cast<const PluginFramework::DynamicLibraryPluginProxy*>(proxy);
        if (pDynamic == nullptr || pDynamic->getLibrary() == nullptr) {
            continue;
        }
        void* handle = hmi_library_open(pDynamic->getLibrary()->getPath());
        if (handle != nullptr) {
            m_preloaded.push_back(handle);
            continue;
        }
        // An autostart plugin's library that does not load is named with the
        // plugins that did not start; one started on demand only is named here.
        ++nProblems;
        if (proxy->getAutostartDelay() < 0) {
            const auto* pXml = dynamic_cast<const PluginFramework::XmlDynamicLibraryPluginProxy*>(proxy);
            hostLine(CHostConsole::eWarning, "hmihost: plugin %s%s%s: its library does not load (%s)",
                    proxy->getImplementedInterface(), pXml != nullptr ? " of " : "",
                    pXml != nullptr ? pXml->getManifest() : "", hmi_library_error().c_str());
        }
    }
    return nProblems;
}

namespace {
// Why a registered, loaded plugin did not start: the first of its
// dependencies that is missing, too old or not running.
std::string dependencyProblem(PluginFramework::PluginProxy& proxy)
{
    PluginFramework::IDependencyResolver& resolver = *modhost::getPluginManager()->getResolver();
    // Missing or too old dependencies first: they are the cause when a hard
    // dependency did not start either.
    for (const PluginFramework::PluginDependency* dependency : proxy.getDependencies()) {
        const char* name = dependency->getIdOrType();
        PluginFramework::IPluginProxy* pDependency = resolver.findProxyInternal(name);
        auto* pReal = dynamic_cast<PluginFramework::PluginProxy*>(pDependency);
        if (pDependency == nullptr || pReal != nullptr) {
            const CHmiStringA unmet = dependency->describeUnmet(pReal);
            if (!unmet.isEmpty()) {
                return unmet.c_str();
            }
        }
    }
    // The host's own registrations start on first use; only manifest plugins
    // can have failed to start.
    for (const PluginFramework::PluginDependency* dependency : proxy.getDependencies()) {
        const char* name = dependency->getIdOrType();
        auto* pReal = dynamic_cast<PluginFramework::PluginProxy*>(resolver.findProxyInternal(name));
        if (dependency->isHardDependency() && pReal != nullptr &&
            dynamic_cast<PluginFramework::StaticClassProxy*>(pReal) == nullptr &&
            pReal->getState() != PluginFramework::Started) {
            return std::string("it needs ") + name + ", which did not start";
        }
    }
    return "its start() failed";
}
} // namespace

unsigned int CHmiHost::explainUnstartedPlugins()
{
    THmiList<PluginFramework::PluginProxy*> proxies;
    modhost::getPluginManager()->getManager()->getAllProxies(proxies);
    unsigned int nUnstarted = 0;
    for (PluginFramework::PluginProxy* proxy : proxies) {
        if (proxy->getAutostartDelay() != 0 || proxy->getState() == PluginFramework::Started ||
            dynamic_cast<const PluginFramework::StaticClassProxy*>(proxy) != nullptr) {
            continue;
        }
        ++nUnstarted;
        const auto* pXml = dynamic_cast<const PluginFramework::XmlDynamicLibraryPluginProxy*>(proxy);
        std::string why;
        if (pXml != nullptr && pXml->hasLoadFailed()) {
            why = std::string("its library did not load (") + pXml->getLoadError() + ")";
        } else {
            why = dependencyProblem(*proxy);
        }
        report("plugin %s%s%s not started: %s", proxy->getImplementedInterface(), pXml != nullptr ? " of " : "",
               pXml != nullptr ? pXml->getManifest() : "", why.c_str());
    }
    return nUnstarted;
}

size_t CHmiHost::countInterfaceMismatches()
{
    THmiList<PluginFramework::PluginProxy*> proxies;
    modhost::getPluginManager()->getManager()->getAllProxies(proxies);
    size_t n = 0;
    for (PluginFramework::PluginProxy* proxy : proxies) {
        const auto* pDynamic = dynamic_cast<const PluginFramework::DynamicLibraryPluginProxy*>(proxy);
        if (pDynamic != nullptr && *pDynamic->getInterfaceMismatch() != '\0') {
            ++n;
        }
    }
    return n;
}

void CHmiHost::checkCoding()
{
    CHostTestCommands::SFacts& facts = m_facts;
    facts = CHostTestCommands::SFacts();
    facts.nVACheckSum = m_pVariantServer->getVACheckSum();
    facts.nIVACheckSum = m_pVariantServer->getIVACheckSum();
    facts.bCodingChanged = CCodingChangeChecker::hasCodingFilesChanged();
    if (facts.bCodingChanged && CCodingChangeChecker::saveCodingCheckSum()) {
        // Recorded at once: a start after a crash of this one must not say
        // "changed" again.
        m_pRegistry->regFlush(false);
    }
    report("coding %s since the last start (VA checksum 0x%08x, IVA checksum 0x%08x)",
           facts.bCodingChanged ? "changed" : "unchanged", facts.nVACheckSum, facts.nIVACheckSum);
    for (CStbManMachineInterface::ELanguage l : CHmiLanguageCodingHelper::readAvailableLanguagesFromCoding()) {
        facts.languages.push_back(static_cast<int>(l));
    }
    if (facts.languages.empty()) {
        report("languages of the coding: no master language");
    } else {
        std::string offered;
        for (size_t i = 1; i < facts.languages.size(); ++i) {
            offered += " " + std::to_string(facts.languages[i]);
        }
        report("languages of the coding: master %d, offered%s", facts.languages[0],
               offered.empty() ? " none" : offered.c_str());
    }
}

void CHmiHost::countPlugins()
{
    THmiList<PluginFramework::PluginProxy*> proxies;
    modhost::getPluginManager()->getManager()->getAllProxies(proxies);
    m_nPlugins = 0;
    m_nStartedPlugins = 0;
    m_nDelayedPlugins = 0;
    for (const PluginFramework::PluginProxy* proxy : proxies) {
        // Only plugins from manifests count; the host's own registrations
        // and the units' do not.
        if (dynamic_cast<const PluginFramework::StaticClassProxy*>(proxy) != nullptr) {
            continue;
        }
        ++m_nPlugins;
        if (proxy->getState() == PluginFramework::Started) {
            ++m_nStartedPlugins;
        } else if (proxy->getAutostartDelay() > 0) {
            ++m_nDelayedPlugins;
        }
    }
}
