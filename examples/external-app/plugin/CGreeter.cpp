// The greeter plugin: one class, exported with the framework's one-line
// macro under the symbol the manifest names.
#include "IGreeter.h"
#include "IPlugin.h"
#include "PluginFactoryRecord.h"

namespace {

class CGreeter : public IGreeter, public PluginFramework::IPlugin {
public:
    std::string greet(const std::string& name) const override { return "Hello, " + name + "!"; }
    unsigned int startCount() const override { return m_nStarts; }

    unsigned int start(PluginFramework::IDependencyResolver&) override
    {
        ++m_nStarts;
        return 0;
    }
    unsigned int stop(PluginFramework::IDependencyResolver&) override { return 0; }

private:
    unsigned int m_nStarts = 0;
};

MODHOST_EXPORT_PLUGIN(Greeter, CGreeter, IGreeter)

} // namespace
