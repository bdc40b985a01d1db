#include "PluginProxy.h"

#include "CHmiSingleLock.h"
#include "IDependencyResolver.h"
#include "ModHostDiag.h"
#include "PluginManager.h"
#include "PluginUsage.h"
#include "TemporaryUserPluginUsage.h"

#include <list>
#include <memory>

namespace PluginFramework {

namespace {
// The version rule: a proxy at 0.0.0 or a lowest accepted version of 0.0.0
// always matches; otherwise equal majors and minor and patch each at least
// the required one. Qualifiers are not compared.
bool versionMeets(const Version& have, const Version& min)
{
    if (have.isZero() || min.isZero()) {
        return true;
    }
    return have.getMajor() == min.getMajor() && have.getMinor() >= min.getMinor() &&
           have.getPatch() >= min.getPatch();
}

// Starts nested on this thread (a start runs the starts of its hard
// dependencies on the same thread, inside its own).
thread_local unsigned int t_nStartNesting = 0;

struct SStartNesting {
    SStartNesting() { ++t_nStartNesting; }
    ~SStartNesting() { --t_nStartNesting; }
    SStartNesting(const SStartNesting&) = delete;
    SStartNesting& operator=(const SStartNesting&) = delete;
};
} // namespace

PluginProxy::PluginProxy(const char* szInterface)
    : m_pPlugin(nullptr), m_eState(Unloaded), m_iAutostartDelay(-1), m_strInterface(szInterface),
      m_nPendingStops(0), m_nChainDepth(0), m_pResolver(nullptr)
{
}

PluginProxy::~PluginProxy()
{
    m_syncUsageShutdownLock.lockWrite();
    clearDependencies();
    {
        std::list<std::unique_ptr<PluginUsage> > usages;
        {
            CHmiSingleLock lock(m_usageLock);
            usages.swap(m_usages);
        }
        // The usages go here, outside the usage lock, in registration order.
        for (std::unique_ptr<PluginUsage>& usage : usages) {
            usage.reset();
        }
    }
    m_syncUsageShutdownLock.unlockWrite();
}

const char* PluginProxy::getMetaInformation(const char* key) const
{
    if (key == nullptr) {
        return nullptr;
    }
    const CHmiStringA* value = m_metaInformation.lookupPtr(CHmiStringA(key));
    return value != nullptr ? value->c_str() : nullptr;
}

void PluginProxy::addMetaInformation(const char* key, const char* value)
{
    if (key != nullptr) {
        m_metaInformation.setAt(CHmiStringA(key), CHmiStringA(value));
    }
}

void PluginProxy::removeMetaInformation(const char* key)
{
    if (key != nullptr) {
        m_metaInformation.removeKey(CHmiStringA(key));
    }
}

void PluginProxy::clearMetaInformation()
{
    m_metaInformation.removeAll();
}

void PluginProxy::addDependency(const char* szInterface, const Version& minVersion, DependencyType eType)
{
    std::unique_ptr<PluginDependency> dependency(new PluginDependency(szInterface, minVersion, eType));
    if (m_dependencies.addTail(dependency.get()) != nullptr) {
        dependency.release(); // freed by clearDependencies
    }
}

void PluginProxy::addDependency(const char* szInterface, DependencyType eType)
{
    addDependency(szInterface, Version(1, 0, 0, "0"), eType);
}

void PluginProxy::clearDependencies()
{
    // The list (handed out by getDependencies) holds raw pointers; it owns them.
    m_dependencies.deleteAll();
}

bool PluginProxy::satisfies(const PluginDependency& dependency) const
{
    return versionMeets(m_version, dependency.getMinVersion());
}

bool PluginProxy::implementsInterface(const char* szInterface) const
{
    return szInterface != nullptr && m_strInterface.compare(szInterface) == 0;
}

unsigned int PluginProxy::checkDependencies(IDependencyResolver& resolver)
{
    for (const PluginDependency* dependency : m_dependencies) {
        IPluginProxy* proxy = resolver.findProxyInternal(dependency->getIdOrType());
        if (proxy == nullptr) {
            PLUGIN_DEBUG("No proxy for plugin id '%s' found...", dependency->getIdOrType());
            return PluginError;
        }
        if (!versionMeets(proxy->getVersion(), dependency->getMinVersion())) {
            PLUGIN_DEBUG("Could not satisfy version requirement for plugin '%s'...", dependency->getIdOrType());
            return PluginError;
        }
    }
    return PluginOk;
}

// ------------------------------------------------------------------ states

unsigned int PluginProxy::load()
{
    CHmiSingleLock lock(m_stateLock);
    if (getState() == Unloaded) {
        setState(Loading);
        const unsigned int rv = loadInternal();
        if (rv == PluginOk && m_pPlugin != nullptr) {
            setState(Loaded);
            return PluginOk;
        }
        setState(Unloaded);
    }
    notifyUsagesOfError();
    return PluginError;
}

unsigned int PluginProxy::start(PluginManager& manager)
{
    CHmiSingleLock lock(m_stateLock);
    if (getState() == Starting) {
        // Re-entered on this thread through a chain of hard dependencies.
        failCircularStart();
        return PluginError;
    }
    if (getState() != Loaded || m_pResolver == nullptr) {
        notifyUsagesOfError();
        return PluginError;
    }
    if (t_nStartNesting > kMaxDependencyDepth) {
        // Deeper would only grow the stack further; the failure goes back
        // along the chain like any failed dependency.
        failTooDeepStart();
        return PluginError;
    }
    SStartNesting nesting;
    setState(Starting);
    m_startingThread.store(std::this_thread::get_id());

    THmiList<PluginProxy*> hardDependencies;
    unsigned int rv = checkDependencies(*m_pResolver);
    if (rv == PluginOk) {
        for (const PluginDependency* dependency : m_dependencies) {
            if (!dependency->isHardDependency()) {
                continue;
            }
            PluginProxy* proxy = manager.findRealProxy(dependency->getIdOrType());
            if (proxy == nullptr) {
                rv = PluginError;
                break;
            }
            if (proxy->isStartingOnThisThread()) {
                // A cycle: starting that proxy again would end in its
                // circular-dependency failure. Fail it here, before its lock
                // is taken a second time in the opposite order.
                proxy->failCircularStart();
                rv = PluginError;
                break;
            }
            hardDependencies.addTail(proxy);
        }
    }
    // Start the hard dependencies in dependency order, then register as their
    // dependent. A dependency's lock is held only for its own start and
    // registration, never while a sibling starts: a sibling's start takes the
    // locks of its own dependencies, and holding one dependency's lock across
    // it would order two proxies' locks both ways (two threads starting
    // plugins with a shared dependency could deadlock). Once registered, a
    // dependency that is asked to stop first stops this proxy, which waits
    // for this start to end. A dependency whose stop is already running takes
    // no new dependent: this start fails, as if that stop had come first.
    THmiList<PluginProxy*> registered;
    unsigned int chainDepth = 0;
    if (rv == PluginOk) {
        for (PluginProxy* proxy : hardDependencies) {
            if (manager.makeUsableSync(*proxy) != PluginOk) {
                rv = PluginError;
                break;
            }
            CHmiSingleLock dependencyLock(proxy->getStateLock());
            if (proxy->getState() != Started || proxy->isStopPending()) {
                rv = PluginError; // stopped again in the meantime, or being stopped
                break;
            }
            if (proxy->m_nChainDepth + 1 > chainDepth) {
                chainDepth = proxy->m_nChainDepth + 1;
            }
            proxy->addHardDependent(this);
            registered.addTail(proxy);
        }
    }
    if (rv == PluginOk && chainDepth > kMaxDependencyDepth) {
        // Its dependencies were started one by one: a stop would still walk
        // the whole chain of dependents. (The users hear of it below.)
        PLUGIN_ERROR("Could not start proxy %s because its chain of hard dependencies is deeper than %u.",
                     m_strInterface.c_str(), kMaxDependencyDepth);
        rv = PluginError;
    }
    if (rv == PluginOk && startInternal(*m_pResolver) != PluginOk) {
        rv = PluginError;
    }
    if (rv != PluginOk) {
        // Not started: no dependency keeps this proxy as its dependent.
        for (PluginProxy* proxy : registered) {
            CHmiSingleLock dependencyLock(proxy->getStateLock());
            proxy->removeHardDependent(this);
        }
    }

    m_startingThread.store(std::thread::id());
    if (rv == PluginOk) {
        m_nChainDepth = chainDepth;
        setState(Started);
        setPluginOnUsages(m_pPlugin);
    } else {
        setState(Loaded);
    }
    if (rv != PluginOk) {
        notifyUsagesOfError();
    }
    return rv;
}

unsigned int PluginProxy::stop(PluginManager& manager)
{
    CHmiSingleLock lock(m_stateLock);
    if (getState() != Started || m_pResolver == nullptr) {
        notifyUsagesOfError();
        return PluginError;
    }
    setState(Stopping);
    setPluginOnUsages(nullptr);

    unsigned int rv = PluginOk;
    const THmiList<PluginProxy*> dependents(m_hardDependents);
    for (PluginProxy* dependent : dependents) {
        if (manager.makeUnusableSync(*dependent) != PluginOk) {
            rv = PluginError;
            break;
        }
    }
    if (rv == PluginOk) {
        for (const PluginDependency* dependency : m_dependencies) {
            if (!dependency->isHardDependency()) {
                continue;
            }
            PluginProxy* proxy = manager.findRealProxy(dependency->getIdOrType());
            if (proxy != nullptr) {
                CHmiSingleLock dependencyLock(proxy->getStateLock());
                proxy->removeHardDependent(this);
            }
        }
        if (stopInternal(*m_pResolver) != PluginOk) {
            rv = PluginError;
        }
    }
    if (rv == PluginOk) {
        setState(Loaded);
        return PluginOk;
    }
    // Still started: the users that were told of the shutdown get the
    // plugin back.
    setState(Started);
    setPluginOnUsages(m_pPlugin);
    notifyUsagesOfError();
    return PluginError;
}

unsigned int PluginProxy::unload()
{
    CHmiSingleLock lock(m_stateLock);
    if (getState() == Loaded) {
        setState(Unloading);
        if (unloadInternal() == PluginOk) {
            setState(Unloaded);
            return PluginOk;
        }
        setState(Loaded);
    }
    notifyUsagesOfError();
    return PluginError;
}

bool PluginProxy::isStartingOnThisThread() const
{
    return getState() == Starting && m_startingThread.load() == std::this_thread::get_id();
}

void PluginProxy::failCircularStart()
{
    notifyUsagesOfError();
    PLUGIN_ERROR("Could not start proxy %s because of circular dependency.", m_strInterface.c_str());
}

void PluginProxy::failTooDeepStart()
{
    notifyUsagesOfError();
    PLUGIN_ERROR("Could not start proxy %s because its chain of hard dependencies is deeper than %u.",
                 m_strInterface.c_str(), kMaxDependencyDepth);
}

void PluginProxy::getHardDependents(THmiList<PluginProxy*>& dependents)
{
    CHmiSingleLock lock(m_stateLock);
    dependents = m_hardDependents;
}

void PluginProxy::beginStop()
{
    CHmiSingleLock lock(m_stateLock);
    ++m_nPendingStops;
}

void PluginProxy::endStop()
{
    CHmiSingleLock lock(m_stateLock);
    if (m_nPendingStops > 0) {
        --m_nPendingStops;
    }
}

bool PluginProxy::isStopPending() const
{
    CHmiSingleLock lock(m_stateLock);
    return m_nPendingStops > 0;
}

void PluginProxy::addHardDependent(PluginProxy* dependent)
{
    if (m_hardDependents.find(dependent) == nullptr) {
        m_hardDependents.addTail(dependent);
    }
}

void PluginProxy::removeHardDependent(PluginProxy* dependent)
{
    HMI_POSITION pos;
    while ((pos = m_hardDependents.find(dependent)) != nullptr) {
        m_hardDependents.removeAt(pos);
    }
}

// ------------------------------------------------------------------ usages

unsigned int PluginProxy::registerUsage(IPluginUser& user, void** var)
{
    return addUsage(std::unique_ptr<PluginUsage>(new PluginUsage(user, var)));
}

unsigned int PluginProxy::registerTemporaryUsage(IPluginUser* user, void** var)
{
    if (user == nullptr) {
        return PluginError;
    }
    return addUsage(std::unique_ptr<PluginUsage>(new TemporaryUserPluginUsage(user, var)));
}

unsigned int PluginProxy::addUsage(std::unique_ptr<PluginUsage> usage)
{
    CHmiSingleLock lock(m_stateLock);
    CHmiSingleLock usageLock(m_usageLock);
    if (usage->getVariable() == nullptr) {
        return PluginError;
    }
    for (const std::unique_ptr<PluginUsage>& existing : m_usages) {
        if (existing->isUsage(usage->getVariable())) {
            return PluginAlreadyInUse;
        }
    }
    PluginUsage* added = usage.get();
    m_usages.push_back(std::move(usage));
    added->setPlugin(getState() == Started ? m_pPlugin : nullptr);
    return PluginOk;
}

unsigned int PluginProxy::unregisterUsage(void** var)
{
    std::unique_ptr<PluginUsage> usage;
    {
        CHmiSingleLock usageLock(m_usageLock);
        for (auto it = m_usages.begin(); it != m_usages.end(); ++it) {
            if ((*it)->isUsage(var)) {
                usage = std::move(*it);
                m_usages.erase(it);
                break;
            }
        }
    }
    if (usage == nullptr) {
        return PluginError;
    }
    usage.reset();
    __atomic_store_n(var, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
    return PluginOk;
}

bool PluginProxy::isUsage(void** var) const
{
    CHmiSingleLock usageLock(m_usageLock);
    for (const std::unique_ptr<PluginUsage>& usage : m_usages) {
        if (usage->isUsage(var)) {
            return true;
        }
    }
    return false;
}

bool PluginProxy::hasUsages() const
{
    CHmiSingleLock usageLock(m_usageLock);
    return !m_usages.empty();
}

void PluginProxy::notifyUsagesOfError()
{
    CHmiSingleLock usageLock(m_usageLock);
    // Stepped on before the call: a user may give up its usage from inside it.
    for (auto it = m_usages.begin(); it != m_usages.end();) {
        PluginUsage* usage = (it++)->get();
        usage->notifyPluginError();
    }
}

void PluginProxy::setPluginOnUsages(void* p)
{
    CHmiSingleLock usageLock(m_usageLock);
    for (auto it = m_usages.begin(); it != m_usages.end();) {
        PluginUsage* usage = (it++)->get();
        usage->setPlugin(p);
    }
}

} // namespace PluginFramework
