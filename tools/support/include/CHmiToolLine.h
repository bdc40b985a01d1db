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
#include <string>
#include <vector>

class CHmiToolLine {
public:
    explicit CHmiToolLine(const char* event);

    // A string field.
    CHmiToolLine& add(const std::string& key, const std::string& value);
    // A number field.
    CHmiToolLine& num(const std::string& key, long long value);
    // A byte shown in hex in text ("0x34", as commands take it), a number in JSON.
    CHmiToolLine& hex(const std::string& key, unsigned int value);
    // Writes the line to standard output.
    void print(bool bJson) const;
    // While set, every printed line is also appended here, as text.
    static void setCapture(std::vector<std::string>* pLines) { s_pCapture = pLines; }

private:
    struct SField {
        std::string key;
        std::string value;
        bool bQuoted;
        std::string textValue = std::string(); // shown instead of value in text lines
    };
    std::string format(bool bJson) const;

    std::vector<SField> m_fields;
    static std::vector<std::string>* s_pCapture;
};

#endif
