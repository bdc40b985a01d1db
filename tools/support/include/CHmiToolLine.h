#ifndef CHMI_TOOL_LINE_H
#define CHMI_TOOL_LINE_H
// CHmiToolLine: one line of a tool's output, built from named fields and
// printed either as text columns or as one JSON object.
//
// Text: the fields in order, separated by a blank (two blanks before
// "text"); the fields event, process, text, scope and kind show their value
// only, every other one shows key=value; control characters in values are
// escaped (textEscape: \n, \x1b, ...) and a backslash is doubled. JSON:
// {"key":value,...} in the same order, strings quoted and escaped, numbers
// bare. Each line is flushed.
//
// A sink set with setSink() sees every line print() writes (the trace
// agent's recorder keeps the agent's own lines); write() only writes.
#include <functional>
#include <string>
#include <vector>

class CHmiToolLine {
public:
    struct SField {
        std::string key;
        std::string value;
        bool bQuoted;
        std::string textValue = std::string(); // shown instead of value in text lines
    };

    explicit CHmiToolLine(const char* event);
    // A line read back from its fields (the first is "event").
    explicit CHmiToolLine(std::vector<SField> fields) : m_fields(std::move(fields)) {}

    // A string field.
    CHmiToolLine& add(const std::string& key, const std::string& value);
    // A number field.
    CHmiToolLine& num(const std::string& key, long long value);
    // A byte shown in hex in text ("0x34", as commands take it), a number in JSON.
    CHmiToolLine& hex(const std::string& key, unsigned int value);
    // Hands the line to the sink and the capture, then writes it to standard output.
    void print(bool bJson) const;
    // Writes the line to standard output only.
    void write(bool bJson) const;
    // The line as text or JSON, without its line end.
    std::string format(bool bJson) const;

    const std::vector<SField>& getFields() const { return m_fields; }
    // The value of the field 'key', or "".
    std::string get(const std::string& key) const;

    // Where print() hands every line; an empty function for none.
    static void setSink(std::function<void(const CHmiToolLine&)> sink);
    // While set, every printed line is also appended here, as text.
    static void setCapture(std::vector<std::string>* pLines) { s_pCapture = pLines; }

private:
    std::vector<SField> m_fields;
    static std::vector<std::string>* s_pCapture;
};

#endif
