#ifndef MODHOST_DIAG_H
#define MODHOST_DIAG_H
// Internal diagnostics of libmodhost: the plugin core's one-line prints on
// standard output ("[ERROR] ", "[DEBUG] ", "[INFO] ") and the trace scopes of
// the host layer. Console copies of trace texts go through printStr.
#include "HmiAssert.h"

#define QTX_CONSOLE_PRINT(text) printStr(text)
#define QTX_DUMP_BACKTRACE(text) dumpBacktrace(text)
#include "QTX_tracesite.h"

#define PLUGIN_ERROR(format, ...) printStrF("[ERROR] " format, ##__VA_ARGS__)
#define PLUGIN_DEBUG(format, ...) printStrF("[DEBUG] " format, ##__VA_ARGS__)
#define PLUGIN_INFO(format, ...) printStrF("[INFO] " format, ##__VA_ARGS__)

QTX_EXTERN_SCOPE(ModHost_PluginManager_load);
QTX_EXTERN_SCOPE(ModHost_PluginManager_init);
QTX_EXTERN_SCOPE(ModHost_PluginManager);
QTX_EXTERN_SCOPE(ModHost_PluginManager_cache);
QTX_EXTERN_SCOPE(ModHost_PluginProxy);
QTX_EXTERN_SCOPE(ModHost_PluginUsage);

#endif
