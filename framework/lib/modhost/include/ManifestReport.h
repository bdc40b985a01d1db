#ifndef PLUGINFRAMEWORK_MANIFEST_REPORT_H
#define PLUGINFRAMEWORK_MANIFEST_REPORT_H
// The findings of manifest checks (ManifestVocabulary): what a manifest says
// that the scanner does not read, or reads differently from what it looks
// like, each with the manifest file and the element's line.
//
// Every finding is one line "FILE:LINE: warning: TEXT" or
// "FILE:LINE: error: TEXT". With echo on (the default) the line is printed on
// standard output as it is added, beside the loader's "[ERROR] " lines; the
// host and hmiplugins count the findings (hmihost --strict fails on any).
// Not thread-safe: one load fills one report.
#include <cstddef>
#include <string>
#include <vector>

namespace PluginFramework {

class ManifestReport {
public:
    enum ESeverity { Warning, Error };

    struct SFinding {
        std::string file;
        int line;
        ESeverity severity;
        std::string text;
    };

    explicit ManifestReport(bool bEcho = true);

    void add(const char* szFile, int line, ESeverity severity, const std::string& text);
    const std::vector<SFinding>& getFindings() const { return m_findings; }
    size_t count() const { return m_findings.size(); }

    // "warning" or "error".
    static const char* severityName(ESeverity severity);
    // The finding's line: "FILE:LINE: warning: TEXT".
    static std::string format(const SFinding& finding);

private:
    bool m_bEcho;
    std::vector<SFinding> m_findings;
};

} // namespace PluginFramework

#endif
