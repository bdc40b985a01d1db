// greethost: a small host of one's own. Sets up the plugin manager, the main
// dispatcher and two processing units from the host kit (offered to plugins
// as "IHmiHostUnits"), registers every manifest of a folder, starts the
// autostart plugins, asks for the greeter and the unit-bound plugin, and
// takes everything down again in the order the kit asks for.
//
//   greethost PLUGIN_FOLDER [NAME]
#include "CHmiMainDispatcher.h"
#include "CHmiTimer.h"
#include "CHostUnitPool.h"
#include "IGreetUnit.h"
#include "IGreeter.h"
#include "ModHost.h"
#include "PluginTypes.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: greethost PLUGIN_FOLDER [NAME]\n");
        return 2;
    }
    const std::string name = argc > 2 ? argv[2] : "World";

    modhost::CModHostManager::initPluginManagerGlobals(nullptr);
    std::unique_ptr<CHmiMainDispatcher> pDispatcher(new CHmiMainDispatcher());
    std::unique_ptr<CHostUnitPool> pUnits(new CHostUnitPool(*pDispatcher));
    std::string why;
    if (!pUnits->start(2, why)) {
        std::fprintf(stderr, "greethost: %s\n", why.c_str());
    }
    pUnits->offer();

    modhost::CModHostManager* pManager = modhost::getPluginManager();
    pManager->load(argv[1], nullptr, false);
    pManager->getManager()->startAllAutostartProxies();

    int rc = 1;
    const auto pResolver = pManager->getResolver();
    void* pInstance = nullptr;
    if (pResolver->requestPluginInstanceSyncInternal("IGreeter", &pInstance, 0) == PluginFramework::PluginOk) {
        const IGreeter* pGreeter = static_cast<IGreeter*>(pInstance);
        std::printf("%s (started %u time)\n", pGreeter->greet(name).c_str(), pGreeter->startCount());
        pResolver->releasePluginInstanceInternal(&pInstance);
        rc = 0;
    } else {
        std::fprintf(stderr, "greethost: no IGreeter plugin in %s\n", argv[1]);
    }
    // The unit-bound plugin, where the folder has it.
    if (pResolver->requestPluginInstanceSyncInternal("IGreetUnit", &pInstance, 0) == PluginFramework::PluginOk) {
        std::printf("greetunit: on unit %u\n", static_cast<IGreetUnit*>(pInstance)->waitForUnit(30000));
        pResolver->releasePluginInstanceInternal(&pInstance);
    }
    std::fflush(stdout);

    // Units before plugins, the timer thread before the units are deleted,
    // the units before their dispatcher.
    pUnits->stopThreads();
    modhost::CModHostManager::disposePluginManagerGlobal();
    CHmiTimer::stop();
    pUnits.reset();
    pDispatcher.reset();
    return rc;
}
