#ifndef MODHOST_IMODHOST_BUNDLE_H
#define MODHOST_IMODHOST_BUNDLE_H
// A bundle: a plugin that starts and stops a group of other plugins.
#include "IPlugin.h"

namespace PluginFramework {
class PluginProxy;
}

namespace modhost {

// When a proxy added to a bundle is started; stored as its autostart delay.
enum EModHostAutostart {
    eModHostAutostartOnAdd = 0,      // when it is added
    eModHostAutostartWithBundle = 1, // when the bundle starts
    eModHostAutostartNever = -1      // left to the caller
};

class IModHostBundle : public PluginFramework::IPlugin {
public:
    virtual bool bundleInit() = 0;
    virtual unsigned int bundleAdd(PluginFramework::PluginProxy* proxy, EModHostAutostart eAutostart) = 0;
    virtual bool bundleAutostart() = 0;
    virtual bool bundleStop() = 0;
};

} // namespace modhost

#endif
