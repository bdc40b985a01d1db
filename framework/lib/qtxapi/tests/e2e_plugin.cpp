// A plugin library for the end-to-end tests: loading it registers its scope
// from the library's static initialisation, as every library of the system does.
#include "QTX_tracesite.h"

QTX_SCOPE(E2E_Plugin, 0x10);
