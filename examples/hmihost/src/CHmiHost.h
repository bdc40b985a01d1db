#ifndef CHMI_HOST_H
#define CHMI_HOST_H
// CHmiHost: brings the framework up in a process and takes it down again.
//
// start() in this order, each step relying on the ones before:
//   1. open the trace client (scope levels kept in a text file);
//   2. initialise the process-wide plugin manager;
//   3. create the system property service and register it as
//      "ISystemPropertyService"; create the main dispatcher;
//   4. create the variant server (it registers itself as "IHmiVariantServer")
//      and init it: its coding service attaches the settings page, publishes
//      the service numbers as system properties, and the coding is read;
//   5. create the registry service, register it as "ICfgVaultService" and
//      allocate its registry on the store path; tell whether the coding
//      changed since the last start (and record it) and which languages it
//      enables; offer the test command service ("CHmiTestCmdService");
//      construct the processing units and start their threads; offer them to
//      plugins as "IHmiHostUnits" (CHostUnitPool, of the host kit); the host's
//      test commands go on the first unit;
//   6. with --listen: listen for event streams and offer the connections to
//      units as the plugin "IHmiDataSink" (CHostStreamServer);
//   7. load the plugin directories (in order), load the autostart plugins'
//      libraries and apply the stored scope levels to the scopes they bring,
//      start the autostart plugins and name each one that did not start
//      with its reason (with bStrict that fails the start, as do the
//      manifests' findings and interface-name differences found by a load).
// With notify set, the service manager hears of every step, READY=1 after
// step 7 and STOPPING=1 as stop() begins; its watchdog is pinged while every
// unit is alive (CHostNotifier).
// stop() in this order: end the event streams, stop the units, dispose of the plugin manager (every
// plugin is stopped and destroyed), delete the units and end the timer
// thread, delete the variant server and the system property service, flush
// and free the registry, close the trace client.
// Before step 5 the store folder is checked: it is created when missing and
// must take new files, else start() fails with a one-line reason.
#include "CHostTestCommands.h"
#include "EProcUnitRole.h"

#include <memory>
#include <string>
#include <vector>

class CCfgVaultClient;
class CHmiMainDispatcher;
class CHmiVariantServer;
class CHostNotifier;
class CHmiTestCmdService;
class CHostStreamServer;
class CHostUnitPool;
class CSystemPropertyService;

struct SHmiHostOptions {
    std::string pluginDir;
    std::vector<std::string> morePluginDirs; // loaded after pluginDir, in order
    bool bStrict = false; // start() fails when an autostart plugin did not start or a manifest has findings
    std::string storePath;
    std::string agentPath;   // empty: QTX_AGENT_DEVICE or the default device
    std::string levelsFile;  // scope levels; empty: storePath + ".levels"
    std::string traceName = "hmihost";
    unsigned int nUnits = 2;
    std::string pageName = "/sysetpage";      // settings page with the coding
    std::string lockName = "/sysetpage-lock"; // its access object
    EProcUnitRole eRole = eProcUnitRoleMain;
    int listenPort = -1;                     // event streams over TCP; -1: none, 0: a free port
    std::string listenAddress = "127.0.0.1"; // loopback unless widened
    unsigned int streamIdleSecs = 300;       // an event stream connection without packets is closed
    bool notify = false;                     // tell the service manager (CHostNotifier)
};

class CHmiHost {
public:
    explicit CHmiHost(const SHmiHostOptions& options);
    ~CHmiHost();
    CHmiHost(const CHmiHost&) = delete;
    CHmiHost& operator=(const CHmiHost&) = delete;

    // False when a step the system cannot run without failed (with a line on
    // standard error); what was brought up is then taken down by stop().
    // The store folder must exist or be creatable and take new files.
    bool start();
    // False when the registry could not be stored at the end (the reason is
    // on standard error); the rest is taken down all the same.
    bool stop();
    // True when start() failed under bStrict: a plugin folder, manifest or
    // library that cannot be read or loaded, or an autostart plugin that did not start.
    bool hasUnstartedPlugins() const { return m_bStrictFailure; }

private:
    void countPlugins();
    // One line for each plugin asked to start now that did not start, with
    // the reason; returns how many there are.
    unsigned int explainUnstartedPlugins();
    // How many loaded plugins' manifests name another interface than their
    // library's class (each reported by its load).
    size_t countInterfaceMismatches();
    // Loads the libraries of the registered manifest plugins ahead of their
    // start, so that the scopes they bring exist when the stored levels are
    // applied; the handles are released after the autostart. Returns how
    // many libraries did not load.
    unsigned int preloadPluginLibraries();
    // One line for a plugin folder that is missing or cannot be listed and
    // for each manifest in it that cannot be read; returns how many.
    unsigned int checkPluginFolder(const std::string& dir) const;
    // Whether the coding changed since the last start (recorded when it did)
    // and its languages, reported; the test commands answer with them.
    void checkCoding();
    // Whether the folder of the store path exists (created when missing) and
    // takes new files; else false with the reason in 'why'.
    bool checkStoreFolder(std::string& why) const;

    SHmiHostOptions m_options;
    bool m_bTraceOpen = false;
    bool m_bPluginManager = false;
    std::unique_ptr<CSystemPropertyService> m_pProperties;
    std::unique_ptr<CHmiMainDispatcher> m_pMainDispatcher;
    std::unique_ptr<CHmiVariantServer> m_pVariantServer;
    std::unique_ptr<CCfgVaultClient> m_pRegistry;
    bool m_bRegistryAllocated = false;
    std::unique_ptr<CHostUnitPool> m_pUnits; // offered as "IHmiHostUnits"
    std::unique_ptr<CHostStreamServer> m_pStreamServer;
    std::vector<void*> m_preloaded;
    bool m_bStrictFailure = false;
    std::unique_ptr<CHostNotifier> m_pNotifier; // with --notify
    std::unique_ptr<CHmiTestCmdService> m_pTestCmdService;
    std::unique_ptr<CHostTestCommands> m_pTestCommands;
    CHostTestCommands::SFacts m_facts; // what checkCoding found
    unsigned int m_nPlugins = 0;
    unsigned int m_nStartedPlugins = 0;
    unsigned int m_nDelayedPlugins = 0; // asked for a delayed start
};

#endif
