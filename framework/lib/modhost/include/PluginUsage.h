#ifndef PLUGINFRAMEWORK_PLUGIN_USAGE_H
#define PLUGINFRAMEWORK_PLUGIN_USAGE_H
// One usage of a plugin proxy: a user and the address of its plugin variable.
namespace PluginFramework {

class IPluginUser;

class PluginUsage {
public:
    PluginUsage(IPluginUser& user, void** var);
    virtual ~PluginUsage() {}
    PluginUsage(const PluginUsage&) = delete;
    PluginUsage& operator=(const PluginUsage&) = delete;

    // Non-null p different from the variable: stores p, then tells the user
    // it is available. Null p while the variable is set: tells the user of the
    // shutdown, then clears the variable.
    void setPlugin(void* p);
    void notifyPluginError();
    bool isUsage(void** var) const { return m_pVar == var; }
    IPluginUser& getUser() const { return m_rUser; }
    void** getVariable() const { return m_pVar; }

private:
    IPluginUser& m_rUser;
    void** m_pVar;
};

} // namespace PluginFramework

#endif
