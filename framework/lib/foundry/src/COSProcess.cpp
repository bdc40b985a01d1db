/*
 * Provides one process-wide COSProcess whose ID is the low byte of the process ID.
 */
#include "COSProcess.h"

#include <unistd.h>

COSProcess::COSProcess(unsigned char nID) : m_nID(nID) {}

namespace {
COSProcess g_currentProcess(static_cast<unsigned char>(getpid() & 0xFF));
}

COSProcess* COSProcess::m_pProcess = &g_currentProcess;
