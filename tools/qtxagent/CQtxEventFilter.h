#ifndef CQTX_EVENT_FILTER_H
#define CQTX_EVENT_FILTER_H
// CQtxEventFilter: which client events are shown, live and in a replay:
// by client (name or #number), by scope (name, a trailing '*' matches any
// end, or id), by kind (a mask of the level bits: 0x01 entry, 0x02 exit,
// 0x04 trace, 0x08 hex, 0x10 error, 0x20 warning) and by time range (the
// time the agent received the event). Each filter given narrows the
// events; a scope or kind filter passes no time or lost-events line. The
// agent's own lines are not filtered.
#include "CQtxMessage.h"

#include <string>
#include <vector>

class CQtxEventFilter {
public:
    // Takes one filter option (--client, --scope, --level, --from, --to)
    // with its argument; false with rError set when the argument is bad.
    bool parse(const std::string& option, const std::string& value, std::string& rError);
    // Whether the option is one of the filter options.
    static bool isOption(const std::string& option);

    bool passes(const std::string& process, int nClient, const std::string& scope, const CQtxMessage::SEvent& e,
                long long nTimeMicros) const;
    // Whether the time is in the time range.
    bool passesTime(long long nTimeMicros) const;
    // Whether anything is filtered.
    bool isSet() const;

    // Microseconds since the epoch now (the wall clock).
    static long long nowMicros();
    // Microseconds since the epoch of "YYYY-MM-DDTHH:MM:SS[.fff]" (or with a
    // blank for the T), of "HH:MM:SS[.fff]" today, both local time, or of
    // "@SECONDS[.fff]"; false when the text is none of them.
    static bool parseTime(const std::string& text, long long& rMicros);

private:
    std::vector<std::string> m_clients;
    std::vector<std::string> m_scopes;
    unsigned int m_nKinds = 0;  // 0: every kind
    bool m_bFrom = false;
    bool m_bTo = false;
    long long m_nFrom = 0;
    long long m_nTo = 0;
};

#endif
