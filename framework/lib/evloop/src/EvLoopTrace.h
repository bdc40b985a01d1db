#ifndef EVLOOP_TRACE_H
#define EVLOOP_TRACE_H
// Trace sites of the event core: console copies go to the base library's
// console, over-long errors to its back trace.
#include "HmiAssert.h"

#define QTX_CONSOLE_PRINT(text) printStr(text)
#define QTX_DUMP_BACKTRACE(text) dumpBacktrace(text)
#include "QTX_tracesite.h"

#endif
