#ifndef VOXDEFS_VOX_TRACE_H
#define VOXDEFS_VOX_TRACE_H
// Trace sites of the speech types: console copies go to the base library's
// console, over-long errors to its back trace.
#include "HmiAssert.h"

#define QTX_CONSOLE_PRINT(text) printStr(text)
#define QTX_DUMP_BACKTRACE(text) dumpBacktrace(text)
#include "QTX_tracesite.h"

#endif
