// A plugin library for the manifest-check table, built like an installed
// plugin: its RUNPATH is only its own folder ($ORIGIN), so it finds the
// framework's libraries (it needs libevloop) only because the process that
// loads it has them loaded already. Exports "OriginStruct" (interface
// "IOriginProbe") and "OtherStruct" (interface "IOtherProbe").
#include "PluginFactoryRecord.h"
#include "PluginTypes.h"
#include "Version.h"

class IOriginProbe {
public:
    virtual ~IOriginProbe() {}
};

class IOtherProbe {
public:
    virtual ~IOtherProbe() {}
};

namespace {
class COriginProbe : public IOriginProbe, public PluginFramework::IPlugin {
public:
    // Uses libevloop, so that the library needs it.
    unsigned int start(PluginFramework::IDependencyResolver&) override
    {
        return getPlatformVersionFile() != nullptr ? PluginFramework::PluginOk : PluginFramework::PluginError;
    }
};
class COtherProbe : public IOtherProbe, public PluginFramework::IPlugin {
};
} // namespace

MODHOST_EXPORT_PLUGIN(Origin, COriginProbe, IOriginProbe)
MODHOST_EXPORT_PLUGIN(Other, COtherProbe, IOtherProbe)
