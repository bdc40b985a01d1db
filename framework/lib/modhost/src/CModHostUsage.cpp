/*
 * An IPluginUser that records whether its plugin is available and gives a semaphore on each
 * notification, so a caller can wait with semaphoreTryTake or semaphoreTakeWithTimeout. Every
 * notice is also passed on to an optional further user. Copies share the resolver, proxy,
 * interface and further user, but each gets a new semaphore of its own and starts unavailable.
 */
#include "CModHostUsage.h"

#include "COSSemaphore.h"
#include "ModHostDiag.h"

namespace modhost {

CModHostUsage::CModHostUsage(PluginFramework::IDependencyResolver* resolver, const char* szInterface, bool bFlag,
                             PluginFramework::IPluginProxy* proxy)
    : m_pResolver(resolver), m_bFlag(bFlag), m_bAvailable(false), m_pSemaphore(new COSSemaphore(0)),
      m_pProxy(proxy), m_szInterface(szInterface), m_pFurtherUser(nullptr)
{
}

CModHostUsage::CModHostUsage(const CModHostUsage& other)
    : PluginFramework::IPluginUser(), m_pResolver(other.m_pResolver), m_bFlag(other.m_bFlag), m_bAvailable(false),
      m_pSemaphore(new COSSemaphore(0)), m_pProxy(other.m_pProxy), m_szInterface(other.m_szInterface),
      m_pFurtherUser(other.m_pFurtherUser)
{
}

// Assignment keeps this object's semaphore, along with any gives still pending on it; only the
// fields and the availability are replaced.
CModHostUsage& CModHostUsage::operator=(const CModHostUsage& other)
{
    if (this != &other) {
        m_pResolver = other.m_pResolver;
        m_bFlag = other.m_bFlag;
        m_bAvailable = false;
        m_pProxy = other.m_pProxy;
        m_szInterface = other.m_szInterface;
        m_pFurtherUser = other.m_pFurtherUser;
    }
    return *this;
}

CModHostUsage::~CModHostUsage()
{
    delete m_pSemaphore;
}

void CModHostUsage::notifyPluginAvailable(void* plugin)
{
    QTX_TRACE(ModHost_PluginUsage, "[ModHost] PluginUsage plugin available: interface %s",
              m_szInterface != nullptr ? m_szInterface : "");
    m_bAvailable = true;
    m_pSemaphore->give();
    if (m_pFurtherUser != nullptr) {
        m_pFurtherUser->notifyPluginAvailable(plugin);
    }
}

void CModHostUsage::notifyPluginShutdown(void* plugin)
{
    QTX_TRACE(ModHost_PluginUsage, "[ModHost] PluginUsage plugin shutdown: interface %s",
              m_szInterface != nullptr ? m_szInterface : "");
    m_bAvailable = false;
    // Shutdown also gives the semaphore, so a take can succeed while the plugin is not available.
    m_pSemaphore->give();
    if (m_pFurtherUser != nullptr) {
        m_pFurtherUser->notifyPluginShutdown(plugin);
    }
}

void CModHostUsage::notifyPluginError()
{
    QTX_TRACE(ModHost_PluginUsage, "[ModHost] PluginUsage plugin error: interface %s",
              m_szInterface != nullptr ? m_szInterface : "");
    // An error gives the semaphore without changing m_bAvailable, so a woken waiter still sees the
    // availability from before.
    m_pSemaphore->give();
    if (m_pFurtherUser != nullptr) {
        m_pFurtherUser->notifyPluginError();
    }
}

bool CModHostUsage::semaphoreTryTake()
{
    return m_pSemaphore->trytake();
}

bool CModHostUsage::semaphoreTakeWithTimeout(unsigned int ms)
{
    return m_pSemaphore->takeWithTimeOut(ms);
}

} // namespace modhost
