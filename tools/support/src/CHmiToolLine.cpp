// One line of a tool's output, as text columns or as a JSON object.
#include "CHmiToolLine.h"

#include "HmiToolText.h"

#include <cstdio>

// The event goes in as an ordinary quoted field, and it goes in first. That is why text lines
// start with the bare event word and why get("event") finds it.
CHmiToolLine::CHmiToolLine(const char* event)
{
    add("event", event);
}

CHmiToolLine& CHmiToolLine::add(const std::string& key, const std::string& value)
{
    // A quoted field: JSON puts the value in quotes and escapes it. The empty textValue makes text
    // lines show the value itself.
    m_fields.push_back({key, value, true});
    return *this;
}

CHmiToolLine& CHmiToolLine::num(const std::string& key, long long value)
{
    // Unquoted, so the decimal digits go bare into JSON; for example, -5 is written as -5.
    m_fields.push_back({key, std::to_string(value), false});
    return *this;
}

CHmiToolLine& CHmiToolLine::hex(const std::string& key, unsigned int value)
{
    // Sixteen bytes hold "0x" plus the eight hex digits of any 32-bit value and the terminator.
    char text[16];
    // %02x pads to at least two digits: 5 gives "0x05" and 300 gives "0x12c".
    std::snprintf(text, sizeof text, "0x%02x", value);
    // The value 52 is stored as "52", which JSON and get() use, with "0x34" as its text form.
    m_fields.push_back({key, std::to_string(value), false, text});
    return *this;
}

std::vector<std::string>* CHmiToolLine::s_pCapture = nullptr;

namespace {
// A function-local static is built on its first call, so setSink() and print() find it constructed
// whatever the order of static initialization.
std::function<void(const CHmiToolLine&)>& sink()
{
    static std::function<void(const CHmiToolLine&)> s;
    return s;
}
} // namespace

void CHmiToolLine::setSink(std::function<void(const CHmiToolLine&)> s)
{
    sink() = std::move(s);
}

// The first field with the key wins, and the stored value is returned rather than textValue, so a
// hex() field gives its decimal string.
std::string CHmiToolLine::get(const std::string& key) const
{
    for (const SField& f : m_fields) {
        if (f.key == key) {
            return f.value;
        }
    }
    return std::string();
}

// The sink sees the line first and the capture second, then it goes to standard output. The
// capture always gets the text form, even when bJson is set.
void CHmiToolLine::print(bool bJson) const
{
    if (sink()) {
        sink()(*this);
    }
    if (s_pCapture != nullptr) {
        s_pCapture->push_back(format(false));
    }
    write(bJson);
}

void CHmiToolLine::write(bool bJson) const
{
    // The line and its line end go out in one fputs and are flushed at once, so a reader on a pipe
    // gets each line as soon as it is printed.
    const std::string out = format(bJson) + "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

std::string CHmiToolLine::format(bool bJson) const
{
    std::string out;
    if (bJson) {
        out = "{";
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0) {
                out += ",";
            }
            out += "\"" + m_fields[i].key + "\":";
            // Quoted values go through jsonString; number fields are copied as they stand.
            out += m_fields[i].bQuoted ? jsonString(m_fields[i].value) : m_fields[i].value;
        }
        out += "}";
    } else {
        for (size_t i = 0; i < m_fields.size(); ++i) {
            const std::string& key = m_fields[i].key;
            if (i > 0) {
                // Fields event "log", process "app" and text "hi" give "log app  hi".
                out += key == "text" ? "  " : " ";
            }
            // Values come from clients: escaped, they cannot end the line
            // or reach the terminal as control sequences.
            if (key == "text") {
                // A text's own line end (log streams send theirs) ends this
                // line: it is neither a second, empty line nor a "\n" shown.
                const std::string& text = m_fields[i].value;
                // Only one line end is dropped: "a\r\n" shows "a", while "a\n\n" shows "a\n"
                // escaped. A lone trailing "\r" stays and shows as \r.
                size_t end = text.size();
                if (end > 0 && text[end - 1] == '\n') {
                    --end;
                    if (end > 0 && text[end - 1] == '\r') {
                        --end;
                    }
                }
                out += textEscape(text.substr(0, end));
            } else if (key == "event" || key == "process" || key == "scope" || key == "kind") {
                out += textEscape(m_fields[i].value);
            } else {
                // Other fields show key=value, with textValue preferred, so a hex() field "reg"
                // holding 52 shows "reg=0x34".
                out += key + "=" + textEscape(m_fields[i].textValue.empty() ? m_fields[i].value : m_fields[i].textValue);
            }
        }
    }
    return out;
}
