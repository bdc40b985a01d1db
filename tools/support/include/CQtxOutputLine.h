#ifndef CQTX_OUTPUT_LINE_H
#define CQTX_OUTPUT_LINE_H
// The trace agent's name for the tools' output line.
#include "CHmiToolLine.h"

typedef CHmiToolLine CQtxOutputLine;

#endif
