// A plugin library for the hmiplugins tests whose factory record names
// another compiler release.
#include "PluginFactoryRecord.h"

namespace {
class CForeign : public PluginFramework::IPlugin {
};
void createForeign(void** instance, PluginFramework::IPlugin** plugin, void** handle)
{
    CForeign* object = new CForeign();
    *instance = object;
    *plugin = object;
    *handle = object;
}
void destroyForeign(void* handle)
{
    delete static_cast<CForeign*>(handle);
}
} // namespace

extern "C" __attribute__((visibility("default"))) const PluginFramework::SPluginFactoryRecord ForeignStruct;
const PluginFramework::SPluginFactoryRecord ForeignStruct = {createForeign, destroyForeign, "GCC, Version 4.4.2"};
