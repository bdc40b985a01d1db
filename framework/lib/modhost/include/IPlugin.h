#ifndef PLUGINFRAMEWORK_IPLUGIN_H
#define PLUGINFRAMEWORK_IPLUGIN_H
// The plugin side of a plugin: started and stopped by its proxy. Both return
// a result code (PluginTypes.h); the defaults succeed.
namespace PluginFramework {

class IDependencyResolver;

class IPlugin {
public:
    virtual ~IPlugin() {}
    virtual unsigned int start(IDependencyResolver& resolver)
    {
        (void)resolver;
        return 0;
    }
    virtual unsigned int stop(IDependencyResolver& resolver)
    {
        (void)resolver;
        return 0;
    }
};

} // namespace PluginFramework

#endif
