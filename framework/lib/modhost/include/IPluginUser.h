#ifndef PLUGINFRAMEWORK_IPLUGIN_USER_H
#define PLUGINFRAMEWORK_IPLUGIN_USER_H
// A user of a plugin: told when the plugin instance becomes available, when it
// shuts down and when making it usable failed. Notifications run under the
// proxy's state lock, on the thread that changes the plugin's state.
namespace PluginFramework {

class IPluginUser {
public:
    virtual ~IPluginUser() {}
    virtual void notifyPluginAvailable(void* plugin) = 0;
    virtual void notifyPluginShutdown(void* plugin) = 0;
    virtual void notifyPluginError() {}
};

} // namespace PluginFramework

#endif
