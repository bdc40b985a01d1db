#ifndef PLUGINFRAMEWORK_TEMPORARY_USER_PLUGIN_USAGE_H
#define PLUGINFRAMEWORK_TEMPORARY_USER_PLUGIN_USAGE_H
// A usage that owns its user and deletes it when the usage is destroyed.
#include "PluginUsage.h"

namespace PluginFramework {

class TemporaryUserPluginUsage : public PluginUsage {
public:
    TemporaryUserPluginUsage(IPluginUser* user, void** var);
    ~TemporaryUserPluginUsage() override;

private:
    IPluginUser* m_pOwnedUser;
};

} // namespace PluginFramework

#endif
