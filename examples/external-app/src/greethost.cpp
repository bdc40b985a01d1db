// greethost: the smallest host of the plugin framework. Sets up the plugin
// manager, registers every manifest of a folder, starts the autostart
// plugins, asks for the greeter and takes everything down again.
//
//   greethost PLUGIN_FOLDER [NAME]
#include "IGreeter.h"
#include "ModHost.h"
#include "PluginTypes.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: greethost PLUGIN_FOLDER [NAME]\n");
        return 2;
    }
    const std::string name = argc > 2 ? argv[2] : "World";

    modhost::CModHostManager::initPluginManagerGlobals(nullptr);
    modhost::CModHostManager* pManager = modhost::getPluginManager();
    pManager->load(argv[1], nullptr, false);
    pManager->getManager()->startAllAutostartProxies();

    int rc = 1;
    void* pInstance = nullptr;
    if (pManager->getResolver()->requestPluginInstanceSyncInternal("IGreeter", &pInstance, 0) ==
        PluginFramework::PluginOk) {
        const IGreeter* pGreeter = static_cast<IGreeter*>(pInstance);
        std::printf("%s (started %u time)\n", pGreeter->greet(name).c_str(), pGreeter->startCount());
        pManager->getResolver()->releasePluginInstanceInternal(&pInstance);
        rc = 0;
    } else {
        std::fprintf(stderr, "greethost: no IGreeter plugin in %s\n", argv[1]);
    }
    modhost::CModHostManager::disposePluginManagerGlobal();
    return rc;
}
