/*
 * Builds a catalogue of plugins and problems from a directory of manifests. scan gathers the files
 * whose names end in ".xml", optionally through subdirectories, sorts them and passes each to
 * scanManifest. scanManifest records the manifest, loads it the way the scanner does, and records
 * a load failure as a problem at the parser's line. Otherwise it adds the vocabulary check's
 * findings, then walks the document with CLineTrackingVisitor, which forwards each element to
 * XmlScanner. Lines the scanner prints become problems at that element's line, and each proxy it
 * adds becomes an SPluginEntry owned by the catalogue until its destructor runs.
 */
#include "CPluginCatalog.h"

#include "HmiAssert.h"
#include "ManifestReport.h"
#include "ManifestVocabulary.h"
#include "PluginProxy.h"
#include "THmiList.h"
#include "XmlDynamicLibraryPluginProxy.h"
#include "XmlScanner.h"

#include <boost/filesystem.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>

namespace fs = boost::filesystem;

namespace {

// Hands every element to the scanner exactly as the scanner's own walk would,
// and notes which element each new proxy and each reported line came from.
class CLineTrackingVisitor : public tinyxml2::XMLVisitor {
public:
    CLineTrackingVisitor(const std::string& file, PluginFramework::XmlScanner& scanner,
                         THmiList<PluginFramework::PluginProxy*>& proxies, std::vector<SPluginEntry>& plugins,
                         std::vector<SPluginProblem>& problems)
        : m_file(file), m_rScanner(scanner), m_rProxies(proxies), m_rPlugins(plugins), m_rProblems(problems)
    {
    }

    // The print hook is installed only around the scanner's call, and m_lines is cleared first, so
    // only lines printed for this element are recorded against its line.
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override
    {
        m_lines.clear();
        HmiSetPrintHook(&CLineTrackingVisitor::onPrint, this);
        const bool stepInto = m_rScanner.VisitEnter(element, attribute);
        HmiSetPrintHook(nullptr, nullptr);
        const int line = element.GetLineNum();
        for (const std::string& text : m_lines) {
            m_rProblems.push_back(SPluginProblem{m_file, line, text, ""});
        }
        // The proxy list is shared with the scanner and drained after every element, so each new
        // proxy is tied to the element that produced it.
        while (!m_rProxies.isEmpty()) {
            SPluginEntry entry;
            entry.pProxy = static_cast<PluginFramework::XmlDynamicLibraryPluginProxy*>(m_rProxies.removeHead());
            entry.manifest = m_file;
            entry.line = line;
            entry.bBundle = strcmp(element.Name(), "Bundle") == 0;
            for (const tinyxml2::XMLElement* child = element.FirstChildElement("Dependency"); child != nullptr;
                 child = child->NextSiblingElement("Dependency")) {
                const char* required = child->Attribute("requiredInterface");
                // When a requiredInterface is repeated, the first Dependency's line is kept.
                if (required != nullptr && entry.dependencyLines.count(required) == 0) {
                    entry.dependencyLines[required] = child->GetLineNum();
                }
            }
            m_rPlugins.push_back(entry);
        }
        // Returning the scanner's answer makes the descent into child elements the same as in the
        // scanner's own walk.
        return stepInto;
    }

private:
    static void onPrint(const char* text, void* ctx)
    {
        // Trailing CR and LF characters and a leading "[ERROR] " are stripped, so "[ERROR] bad
        // x\n" is stored as "bad x".
        std::string line = text != nullptr ? text : "";
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        static const char kError[] = "[ERROR] ";
        if (line.compare(0, sizeof kError - 1, kError) == 0) {
            line.erase(0, sizeof kError - 1);
        }
        static_cast<CLineTrackingVisitor*>(ctx)->m_lines.push_back(line);
    }

    std::string m_file;
    PluginFramework::XmlScanner& m_rScanner;
    THmiList<PluginFramework::PluginProxy*>& m_rProxies;
    std::vector<SPluginEntry>& m_rPlugins;
    std::vector<SPluginProblem>& m_rProblems;
    std::vector<std::string> m_lines;
};

// The scanner's rule: the text after the last dot of the name is exactly "xml".
bool isManifestName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // "a.xml" matches, while "a.XML", "a.xml.bak" and a name with no dot do not.
    return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "xml") == 0;
}

} // namespace

CPluginCatalog::CPluginCatalog() = default;

CPluginCatalog::~CPluginCatalog()
{
    for (SPluginEntry& entry : m_plugins) {
        // The entries own the proxies moved out of the scanner's list.
        delete entry.pProxy;
    }
}

bool CPluginCatalog::scan(const std::string& directory, bool recursive, std::string& why)
{
    boost::system::error_code ec;
    // With an error_code, a missing path is reported as not a directory instead of throwing.
    if (!fs::is_directory(directory, ec)) {
        why = directory + " is not a directory";
        return false;
    }
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(directory, ec);
    const fs::recursive_directory_iterator end;
    if (ec) {
        why = directory + " cannot be read (" + ec.message() + ")";
        return false;
    }
    while (!ec && it != end) {
        // A path whose type cannot be read counts as not a directory and is judged by its name.
        boost::system::error_code typeError;
        const fs::path path = it->path();
        if (fs::is_directory(path, typeError)) {
            if (!recursive) {
                // Keeps a non-recursive scan at the top level. Directory entries are never
                // collected, whatever their names.
                it.disable_recursion_pending();
            }
        } else if (isManifestName(path.filename().string())) {
            files.push_back(path.string());
        }
        // The first iteration error stops the walk, and the whole scan fails with that message.
        it.increment(ec);
    }
    if (ec) {
        why = directory + " cannot be read to the end (" + ec.message() + ")";
        return false;
    }
    // Sorting scans and reports manifests in a fixed order, whatever order the directory listing
    // gives.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        scanManifest(file);
    }
    return true;
}

void CPluginCatalog::scanManifest(const std::string& file)
{
    // The manifest is listed even when it cannot be loaded.
    m_manifests.push_back(file);
    // Loaded as the scanner loads it, with the scanner's words when it cannot
    // be read (the parser's line for a manifest that is not well-formed).
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const CHmiStringA why = PluginFramework::XmlScanner::loadDocument(document, file.c_str());
    if (!why.isEmpty()) {
        const bool bParsed = document.ErrorID() != tinyxml2::XML_SUCCESS && document.ErrorLineNum() > 0;
        m_problems.push_back(SPluginProblem{file, bParsed ? document.ErrorLineNum() : 0, why.str(), ""});
        return;
    }
    PluginFramework::ManifestReport report(false);
    PluginFramework::ManifestVocabulary::check(document, file.c_str(), report);
    // Findings keep their own file, line and severity name, whereas load failures and scanner
    // lines carry an empty severity.
    for (const PluginFramework::ManifestReport::SFinding& f : report.getFindings()) {
        m_problems.push_back(
            SPluginProblem{f.file, f.line, f.text, PluginFramework::ManifestReport::severityName(f.severity)});
    }
    THmiList<PluginFramework::PluginProxy*> proxies;
    PluginFramework::XmlScanner scanner(file.c_str(), proxies);
    CLineTrackingVisitor visitor(file, scanner, proxies, m_plugins, m_problems);
    document.RootElement()->Accept(&visitor);
}
