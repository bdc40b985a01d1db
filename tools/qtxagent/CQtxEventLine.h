#ifndef CQTX_EVENT_LINE_H
#define CQTX_EVENT_LINE_H
// CQtxEventLine: the output line of a client's event, the same for the live
// agent and a replayed recording: "trace"/"hex" with process, scope, id,
// kind, thread, timestamp and text; "time" and "lost" with the process.
#include "CQtxMessage.h"
#include "CQtxOutputLine.h"

#include <string>

class CQtxEventLine {
public:
    static CQtxOutputLine make(const std::string& process, const std::string& scope, const CQtxMessage::SEvent& e);
    // The name of a trace event's kind ("entry", "exit", ...), or null for
    // a kind that has none.
    static const char* kindName(uint8_t nKind);
};

#endif
