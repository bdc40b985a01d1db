/*
 * A bundle plugin that registers itself as an IModHostBundle proxy when it is constructed. When
 * started, it starts the proxies collected through bundleAdd according to their autostart setting.
 * If the list is empty at the first start, bundleInit fills it. Stop stops every listed proxy and
 * reports the last failure.
 */
#include "CHmiAbstractPluginBundle.h"

#include "ModHost.h"

namespace modhost {

using namespace PluginFramework;

CHmiAbstractPluginBundle::CHmiAbstractPluginBundle() : m_pOwnProxy(nullptr), m_bOwnProxyRegistered(false)
{
    m_pOwnProxy = registerPlugin<CHmiAbstractPluginBundle, IModHostBundle>(*this);
    // Registration may be refused; this flag tells the destructor whether the proxy is still this
    // object's to delete.
    m_bOwnProxyRegistered = getPluginManager()->getManager()->isRegistered(m_pOwnProxy);
}

CHmiAbstractPluginBundle::~CHmiAbstractPluginBundle()
{
    if (!m_bOwnProxyRegistered) {
        delete m_pOwnProxy; // refused at registration: still ours
        return;
    }
    // The global manager may already be disposed of, so the proxy's registration is checked again
    // before it is touched.
    CModHostManager* host = CModHostManager::s_pModHostManager;
    if (host == nullptr || !host->getManager()->isRegistered(m_pOwnProxy)) {
        return; // the manager that owned the proxy is gone
    }
    host->stopPlugin(m_pOwnProxy);
    host->unregisterPlugin(m_pOwnProxy);
    // The proxy stays registered; it must not reach this object any more.
    m_pOwnProxy->detachPlugin();
}

PluginProxy* CHmiAbstractPluginBundle::getBundleProxy() const
{
    return m_pOwnProxy;
}

unsigned int CHmiAbstractPluginBundle::start(IDependencyResolver&)
{
    if (m_proxies.isEmpty()) {
        bundleInit();
    }
    for (HMI_POSITION pos = m_proxies.getHeadPosition(); pos != nullptr;) {
        PluginProxy* proxy = m_proxies.getNext(pos);
        const int autostart = proxy->getAutostartDelay();
        // Only on-add and with-bundle proxies start here; on-add ones were already started once in
        // bundleAdd, so this is a second start request for them.
        if (autostart == eModHostAutostartOnAdd || autostart == eModHostAutostartWithBundle) {
            getPluginManager()->startPlugin(proxy);
        }
    }
    return PluginOk;
}

unsigned int CHmiAbstractPluginBundle::stop(IDependencyResolver&)
{
    // Every proxy is stopped even after a failure, and the code of the last failing one is
    // returned.
    unsigned int last = PluginOk;
    for (HMI_POSITION pos = m_proxies.getHeadPosition(); pos != nullptr;) {
        const unsigned int rv = getPluginManager()->stopPlugin(m_proxies.getNext(pos));
        if (rv != PluginOk) {
            last = rv;
        }
    }
    return last;
}

unsigned int CHmiAbstractPluginBundle::bundleAdd(PluginProxy* proxy, EModHostAutostart eAutostart)
{
    if (proxy == nullptr) {
        return PluginError;
    }
    m_proxies.addTail(proxy);
    proxy->setAutostartDelay(eAutostart);
    if (eAutostart == eModHostAutostartOnAdd) {
        return getPluginManager()->startPlugin(proxy);
    }
    return PluginOk;
}

bool CHmiAbstractPluginBundle::bundleAutostart()
{
    return getPluginManager()->startPlugin(m_pOwnProxy) == PluginOk;
}

bool CHmiAbstractPluginBundle::bundleStop()
{
    return getPluginManager()->stopPlugin(m_pOwnProxy) == PluginOk;
}

} // namespace modhost
