/*
 * Collects manifest findings, each with file, line, severity and text. When echo is on, each
 * finding is printed as it is added, in the form "file:line: severity: text".
 */
#include "ManifestReport.h"

#include "HmiAssert.h"

namespace PluginFramework {

ManifestReport::ManifestReport(bool bEcho) : m_bEcho(bEcho)
{
}

void ManifestReport::add(const char* szFile, int line, ESeverity severity, const std::string& text)
{
    // A null file name is stored as empty, so a finding prints as ":12: warning: ...".
    m_findings.push_back(SFinding{szFile != nullptr ? szFile : "", line, severity, text});
    if (m_bEcho) {
        printStr(format(m_findings.back()).c_str());
    }
}

const char* ManifestReport::severityName(ESeverity severity)
{
    // Any severity other than Error is named warning.
    return severity == Error ? "error" : "warning";
}

std::string ManifestReport::format(const SFinding& finding)
{
    return finding.file + ":" + std::to_string(finding.line) + ": " + severityName(finding.severity) + ": " +
           finding.text;
}

} // namespace PluginFramework
