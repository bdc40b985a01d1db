// Trace scopes of libmodhost, and the routing of the library's global
// allocation operators to the base library's debug allocator.
#include "ModHostDiag.h"

#include "HmiDebugAlloc.h"

QTX_SCOPE(ModHost_PluginManager_load, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(ModHost_PluginManager_init, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(ModHost_PluginManager, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(ModHost_PluginManager_cache, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(ModHost_PluginProxy, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(ModHost_PluginUsage, QTX_LVL_ERROR | QTX_LVL_WARNING);

HMI_ROUTE_GLOBAL_ALLOCATION()
