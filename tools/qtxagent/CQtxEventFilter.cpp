// Which client events are shown.
#include "CQtxEventFilter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Hex events carry no kind of their own, so the kind mask tests them with this bit.
const unsigned int kHexBit = 0x08;

// A trailing '*' turns the rest into a prefix: "Sample_*" matches "Sample_CClock". Without it, the
// whole text must be equal.
bool matches(const std::string& pattern, const std::string& text)
{
    if (!pattern.empty() && pattern.back() == '*') {
        return text.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return pattern == text;
}

// "[.fff]" after the seconds: the microseconds, or -1 when malformed.
long long fraction(const char* p)
{
    // An empty rest means no fraction. Digits past the sixth are dropped and fewer than six are
    // scaled up, so ".5" gives 500000 and ".1234567" gives 123456.
    if (*p == 0) {
        return 0;
    }
    if (*p != '.') {
        return -1;
    }
    long long micros = 0;
    int digits = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (digits < 6) {
            micros = micros * 10 + (*p - '0');
        }
    }
    // A bare "." is malformed, and so is anything after the digits.
    if (*p != 0 || digits == 0) {
        return -1;
    }
    for (; digits < 6; ++digits) {
        micros *= 10;
    }
    return micros;
}

} // namespace

bool CQtxEventFilter::isOption(const std::string& option)
{
    return option == "--client" || option == "--scope" || option == "--level" || option == "--from" ||
           option == "--to";
}

bool CQtxEventFilter::parse(const std::string& option, const std::string& value, std::string& rError)
{
    // Repeated --client and --scope values add alternatives; matching any one of them is enough.
    if (option == "--client") {
        m_clients.push_back(value);
    } else if (option == "--scope") {
        m_scopes.push_back(value);
    } else if (option == "--level") {
        char* end = nullptr;
        // Base 0 accepts "0x24", "044" or "36"; repeated --level options OR their masks together.
        const unsigned long mask = std::strtoul(value.c_str(), &end, 0);
        if (value.empty() || *end != 0 || mask == 0 || mask > 0xFF) {
            rError = "bad --level " + value + " (a mask of 0x01 entry .. 0x20 warning)";
            return false;
        }
        m_nKinds |= unsigned(mask);
    } else if (option == "--from" || option == "--to") {
        long long t = 0;
        // A repeated --from or --to keeps the last value.
        if (!parseTime(value, t)) {
            rError = "bad " + option + " " + value + " (YYYY-MM-DDTHH:MM:SS[.fff], HH:MM:SS[.fff] or @SECONDS)";
            return false;
        }
        (option == "--from" ? m_nFrom : m_nTo) = t;
        (option == "--from" ? m_bFrom : m_bTo) = true;
    } else {
        rError = "unknown filter " + option;
        return false;
    }
    return true;
}

bool CQtxEventFilter::isSet() const
{
    return !m_clients.empty() || !m_scopes.empty() || m_nKinds != 0 || m_bFrom || m_bTo;
}

bool CQtxEventFilter::passes(const std::string& process, int nClient, const std::string& scope,
                             const CQtxMessage::SEvent& e, long long nTimeMicros) const
{
    if (!passesTime(nTimeMicros)) {
        return false;
    }
    if (!m_clients.empty()) {
        bool bAny = false;
        for (const std::string& c : m_clients) {
            // A client passes by a pattern on its process name or by "#" and its number, such as
            // "#3".
            bAny = bAny || matches(c, process) || c == "#" + std::to_string(nClient);
        }
        if (!bAny) {
            return false;
        }
    }
    // Only trace and hex events have a scope and a kind, so any scope or kind filter drops time
    // and lost events.
    const bool bScoped = e.eWhat == CQtxMessage::SEvent::eTrace || e.eWhat == CQtxMessage::SEvent::eHex;
    if (!m_scopes.empty()) {
        bool bAny = false;
        for (const std::string& s : m_scopes) {
            char* end = nullptr;
            // end reaches the string's end only when the whole pattern is a number. "0x10" then
            // compares with event id 16, while "Clock*" can only match by name.
            const unsigned long long id = std::strtoull(s.c_str(), &end, 0);
            bAny = bAny || (bScoped && (matches(s, scope) || (*end == 0 && !s.empty() && id == e.nId)));
        }
        if (!bAny) {
            return false;
        }
    }
    if (m_nKinds != 0) {
        const unsigned int bit = e.eWhat == CQtxMessage::SEvent::eHex ? kHexBit : e.nKind;
        if (!bScoped || (bit & m_nKinds) == 0) {
            return false;
        }
    }
    return true;
}

bool CQtxEventFilter::passesTime(long long nTimeMicros) const
{
    // Both ends are inclusive, and an end that is not set does not limit.
    return !(m_bFrom && nTimeMicros < m_nFrom) && !(m_bTo && nTimeMicros > m_nTo);
}

long long CQtxEventFilter::nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

bool CQtxEventFilter::parseTime(const std::string& text, long long& rMicros)
{
    if (!text.empty() && text[0] == '@') {
        char* end = nullptr;
        const long long seconds = std::strtoll(text.c_str() + 1, &end, 10);
        // No digits after '@' is malformed; "@12.5" gives 12500000.
        const long long micros = end == text.c_str() + 1 ? -1 : fraction(end);
        if (micros < 0) {
            return false;
        }
        rMicros = seconds * 1000000 + micros;
        return true;
    }
    std::tm tm{};
    int n = 0;
    const char* rest = nullptr;
    // %*1[T ] takes one 'T' or blank between date and time. %n records how far the match got, so
    // the fraction is read from that point.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &n) == 6) {
        // struct tm counts years from 1900 and months from 0.
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        rest = text.c_str() + n;
    } else if (std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &n) == 3) {
        const std::time_t now = std::time(nullptr);
        std::tm today{};
        localtime_r(&now, &today);
        tm.tm_year = today.tm_year;
        tm.tm_mon = today.tm_mon;
        tm.tm_mday = today.tm_mday;
        rest = text.c_str() + n;
    } else {
        return false;
    }
    const long long micros = fraction(rest);
    if (micros < 0) {
        return false;
    }
    // -1 lets mktime decide whether daylight saving time applies at that local time.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1)) {
        return false;
    }
    rMicros = (long long)t * 1000000 + micros;
    return true;
}
