/*
 * Wraps an OS semaphore that starts at zero: take waits at most 200 ms for a give and reports
 * whether one arrived.
 */
#include "CPluginInstanceCacheSemphore.h"

#include "COSSemaphore.h"

namespace modhost {

CPluginInstanceCacheSemphore::CPluginInstanceCacheSemphore() : m_pSemaphore(new COSSemaphore(0)) {}

CPluginInstanceCacheSemphore::~CPluginInstanceCacheSemphore()
{
    delete m_pSemaphore;
}

bool CPluginInstanceCacheSemphore::take()
{
    return m_pSemaphore->takeWithTimeOut(200);
}

void CPluginInstanceCacheSemphore::give()
{
    m_pSemaphore->give();
}

} // namespace modhost
