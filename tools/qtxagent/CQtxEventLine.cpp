// The output line of a client's event.
#include "CQtxEventLine.h"

#include "HmiToolText.h"

#include <cstdio>

const char* CQtxEventLine::kindName(uint8_t kind)
{
    // These are the bit values of a trace event's kind; 8 is absent because hex events are an
    // event type of their own.
    switch (kind) {
    case 1:
        return "entry";
    case 2:
        return "exit";
    case 4:
        return "trace";
    case 16:
        return "error";
    case 32:
        return "warning";
    default:
        return nullptr;
    }
}

CQtxOutputLine CQtxEventLine::make(const std::string& process, const std::string& scope,
                                   const CQtxMessage::SEvent& e)
{
    // Lost and time events have no scope, id or kind.
    if (e.eWhat == CQtxMessage::SEvent::eLost) {
        CQtxOutputLine line("lost");
        line.add("process", process).add("text", "events were lost (client queue full)");
        return line;
    }
    if (e.eWhat == CQtxMessage::SEvent::eTime) {
        // The date is packed as year << 16 | month << 8 | day, and the time of day is in
        // milliseconds: 3723004 prints as 01:02:03.004.
        const uint32_t tod = e.nTimeOfDay;
        const uint32_t date = e.nDate;
        char when[64];
        std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u.%03u", date >> 16, (date >> 8) & 0xFF,
                      date & 0xFF, tod / 3600000, tod / 60000 % 60, tod / 1000 % 60, tod % 1000);
        CQtxOutputLine line("time");
        line.add("process", process).num("clock", e.nClock).add("text", when);
        return line;
    }
    const bool bHex = e.eWhat == CQtxMessage::SEvent::eHex;
    CQtxOutputLine line(bHex ? "hex" : "trace");
    line.add("process", process).add("scope", scope).num("id", e.nId);
    if (bHex) {
        line.add("kind", "hex");
    } else {
        const char* kind = kindName(e.nKind);
        // A kind without a name prints as its number, such as "kind64".
        line.add("kind", kind != nullptr ? kind : "kind" + std::to_string(e.nKind));
    }
    char thread[16];
    // The thread is zero-padded to at least eight hex digits.
    std::snprintf(thread, sizeof thread, "%08x", e.nThread);
    line.add("thread", thread).num("timestamp", e.nTimestamp);
    // Hex events show their data through hexBytes with a blank separator; trace events show their
    // text.
    line.add("text", bHex ? hexBytes(e.data, " ") : e.text);
    return line;
}
