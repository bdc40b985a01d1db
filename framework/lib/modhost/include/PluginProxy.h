#ifndef PLUGINFRAMEWORK_PLUGIN_PROXY_H
#define PLUGINFRAMEWORK_PLUGIN_PROXY_H
// PluginProxy: how the framework reaches a plugin. It knows the plugin's
// interface name, version, metadata and dependencies and drives it through
// its states (PluginTypes.h):
//
//   0 --load--> 2 --start--> 4 --stop--> 2 --unload--> 0
//
// Every state change runs under the proxy's recursive state lock. Subclasses
// provide loadInternal/startInternal/stopInternal/unloadInternal.
#include "COSMutex.h"
#include "IPluginProxy.h"
#include "PluginDependency.h"
#include "PluginTypes.h"
#include "SyncUsageShutdownLock.h"
#include "THmiList.h"
#include "THmiMap.h"
#include "THmiString.h"
#include "Version.h"

#include <atomic>
#include <list>
#include <memory>
#include <thread>

namespace PluginFramework {

class IDependencyResolver;
class IPluginUser;
class PluginManager;
class PluginUsage;

class PluginProxy : public IPluginProxy {
public:
    explicit PluginProxy(const char* szInterface);
    // Waits for synchronous users (write side of the shutdown lock) and
    // destroys dependencies and usages.
    ~PluginProxy() override;
    PluginProxy(const PluginProxy&) = delete;
    PluginProxy& operator=(const PluginProxy&) = delete;

    const Version& getVersion() const override { return m_version; }
    const char* getImplementedInterface() const override { return m_strInterface.c_str(); }
    const char* getMetaInformation(const char* key) const override;
    // Reads the metadata again from where it came from; the default has
    // nothing to read and succeeds.
    virtual bool reloadMetaInformation() { return true; }

protected:
    virtual unsigned int loadInternal() = 0;
    virtual unsigned int startInternal(IDependencyResolver& resolver) = 0;
    virtual unsigned int stopInternal(IDependencyResolver& resolver) = 0;
    virtual unsigned int unloadInternal() = 0;

public:
    // The most links a chain of hard dependencies may have (a proxy that
    // depends on one that depends on nothing: one link). A start nested
    // deeper on one thread, or of a proxy whose started dependencies reach
    // further down, fails with an error line: starts and stops walk such a
    // chain recursively, a few stack frames per link.
    static const unsigned int kMaxDependencyDepth = 256;

    // ---- state machine (each runs under the state lock)
    unsigned int load();
    unsigned int start(PluginManager& manager);
    unsigned int stop(PluginManager& manager);
    unsigned int unload();

    PluginState getState() const { return static_cast<PluginState>(m_eState.load(std::memory_order_acquire)); }
    void* getConcretePluginPointer() const { return m_pPlugin; }

    // -1: no autostart; 0: start synchronously; >0: start on a worker after that many ms.
    int getAutostartDelay() const { return m_iAutostartDelay; }
    void setAutostartDelay(int iDelay) { m_iAutostartDelay = iDelay; }

    void setVersion(const char* szVersion) { m_version.parse(szVersion); }
    void setVersion(const Version& version) { m_version = version; }

    // ---- metadata
    void addMetaInformation(const char* key, const char* value);
    void removeMetaInformation(const char* key);
    void clearMetaInformation();

    // ---- dependencies
    void addDependency(const char* szInterface, const Version& minVersion, DependencyType eType);
    // Lowest accepted version 1.0.0.0.
    void addDependency(const char* szInterface, DependencyType eType);
    void clearDependencies();
    const THmiList<PluginDependency*>& getDependencies() const { return m_dependencies; }
    // Whether this proxy meets the dependency's version rule.
    bool satisfies(const PluginDependency& dependency) const;
    // Every dependency must resolve to a proxy that satisfies it; else 4.
    unsigned int checkDependencies(IDependencyResolver& resolver);
    bool implementsInterface(const char* szInterface) const;
    // Copies the proxies that started with a hard dependency on this one.
    void getHardDependents(THmiList<PluginProxy*>& dependents);

    // ---- stops in progress (MakeUnusableCommand; each pair under the state lock)
    // While a stop runs, no proxy becomes a new hard dependent of this one: a
    // start that would register fails instead. The stop stops the dependents
    // it has, then waits for synchronous users without the state lock; a
    // dependent that came in during that wait (and used this plugin) would
    // never be stopped and would keep the stop waiting.
    void beginStop();
    void endStop();
    bool isStopPending() const;

    // ---- usages
    // 2 when 'var' is already a usage; else 0, and the user is told at once
    // when the plugin is started.
    unsigned int registerUsage(IPluginUser& user, void** var);
    // As registerUsage; the usage owns 'user' (deleted also when refused).
    unsigned int registerTemporaryUsage(IPluginUser* user, void** var);
    // 4 when 'var' is no usage; else the usage is destroyed and *var cleared.
    unsigned int unregisterUsage(void** var);
    bool isUsage(void** var) const;
    bool hasUsages() const;
    // Tells every usage's user that making the plugin usable failed.
    void notifyUsagesOfError();

    // ---- locks and registration
    COSMutex& getStateLock() { return m_stateLock; }
    SyncUsageShutdownLock& getSyncUsageShutdownLock() { return m_syncUsageShutdownLock; }
    IDependencyResolver* getResolver() const { return m_pResolver; }
    void setResolver(IDependencyResolver* pResolver) { m_pResolver = pResolver; }

protected:
    void setConcretePluginPointer(void* p) { m_pPlugin = p; }
    void setImplementedInterface(const char* szInterface) { m_strInterface = szInterface; }

private:
    void setState(PluginState eState) { m_eState.store(eState, std::memory_order_release); }
    // Whether the calling thread is inside this proxy's start.
    bool isStartingOnThisThread() const;
    void failCircularStart();
    void failTooDeepStart();
    unsigned int addUsage(std::unique_ptr<PluginUsage> usage);
    void setPluginOnUsages(void* p);
    void addHardDependent(PluginProxy* dependent);
    void removeHardDependent(PluginProxy* dependent);

    void* m_pPlugin;
    std::atomic<int> m_eState;
    std::atomic<std::thread::id> m_startingThread;
    int m_iAutostartDelay;
    Version m_version;
    CHmiStringA m_strInterface;
    mutable THmiMap<CHmiStringA, CHmiStringA> m_metaInformation;
    THmiList<PluginProxy*> m_hardDependents;
    // Stops of this proxy in progress (guarded by the state lock).
    int m_nPendingStops;
    // Links of the longest hard-dependency chain below this proxy as of its
    // last start (0: none; guarded by the state lock).
    unsigned int m_nChainDepth;
    THmiList<PluginDependency*> m_dependencies;
    std::list<std::unique_ptr<PluginUsage> > m_usages;
    SyncUsageShutdownLock m_syncUsageShutdownLock;
    mutable COSMutex m_stateLock;
    // Guards the usage list. Separate from the state lock so that a
    // synchronous user can release its usage (and so its read share) while a
    // stop holds the state lock and waits for it.
    mutable COSMutex m_usageLock;
    IDependencyResolver* m_pResolver;
};

} // namespace PluginFramework

#endif
