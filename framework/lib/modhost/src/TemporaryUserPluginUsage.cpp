/*
 * Plugin usage that owns its user: the user given to the constructor is deleted when the usage is
 * destroyed.
 */
#include "TemporaryUserPluginUsage.h"

#include "IPluginUser.h"

namespace PluginFramework {

TemporaryUserPluginUsage::TemporaryUserPluginUsage(IPluginUser* user, void** var)
    : PluginUsage(*user, var), m_pOwnedUser(user)
{
}

TemporaryUserPluginUsage::~TemporaryUserPluginUsage()
{
    delete m_pOwnedUser;
}

} // namespace PluginFramework
