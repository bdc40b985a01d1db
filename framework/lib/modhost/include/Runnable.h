#ifndef PLUGINFRAMEWORK_RUNNABLE_H
#define PLUGINFRAMEWORK_RUNNABLE_H
// A job for the plugin manager's executor.
namespace PluginFramework {

class Runnable {
public:
    virtual ~Runnable() {}
    virtual void run() = 0;
};

} // namespace PluginFramework

#endif
