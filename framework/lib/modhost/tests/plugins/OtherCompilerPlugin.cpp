// A plugin library built as if by another compiler release: its factory
// record names a compiler text that is not this build's.
#include "MhTestControl.h"
#include "PluginFactoryRecord.h"

namespace {
class CForeign : public ITestService, public PluginFramework::IPlugin {
public:
    const char* name() const override { return "Foreign"; }
    bool isRunning() const override { return false; }
};

void createForeign(void** instance, PluginFramework::IPlugin** plugin, void** handle)
{
    CForeign* object = new CForeign();
    *instance = static_cast<ITestService*>(object);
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
