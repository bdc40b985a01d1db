/*
 * Checks a parsed manifest against the elements and attributes the scanner actually reads, and
 * reports to a ManifestReport. It warns about unknown names, adding the closest known one, about
 * Dependency or MetaInformation in the wrong place, Bundle or Plugin nested in a Plugin, malformed
 * version or autostartDelay text and unknown dependency types. A unit value out of range is
 * reported as an error. The walk recurses from the root and passes down an EPlace that mirrors
 * where the scanner reads each element. readUnitIndex parses the unit value.
 */
#include "ManifestVocabulary.h"

#include "HmiTextDistance.h"
#include "ManifestReport.h"
#include "Version.h"
#include "XmlScanner.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstring>
#include <string>

namespace PluginFramework {

const char* const ManifestVocabulary::kUnitKey = "unit";

namespace {

const char* const kElements[] = {"Bundle", "Plugin", "Dependency", "MetaInformation"};
const char* const kBundleAttributes[] = {"path", "exportedSymbolName", "implementedInterface"};
const char* const kPluginAttributes[] = {"exportedSymbolName", "implementedInterface", "version", "autostartDelay"};
const char* const kDependencyAttributes[] = {"requiredInterface", "minVersion", "type"};
const char* const kMetaAttributes[] = {"key", "value"};
const char* const kTypes[] = {"hard", "default"};

template <size_t N>
std::string didYouMean(const char* word, const char* const (&names)[N], const char* open, const char* close)
{
    // When hmi_closestText returns a name, it is quoted between open and close; with "<" and ">" a
    // returned "Plugin" gives " (did you mean <Plugin>?)".
    const char* near = hmi_closestText(word, names, N, 1);
    return near != nullptr ? std::string(" (did you mean ") + open + near + close + "?)" : std::string();
}

template <size_t N>
bool isOneOf(const char* word, const char* const (&names)[N])
{
    // Comparison is exact and case-sensitive.
    for (const char* name : names) {
        if (strcmp(word, name) == 0) {
            return true;
        }
    }
    return false;
}

// MAJOR[.MINOR[.PATCH[.QUALIFIER]]], each number decimal digits.
bool isVersionText(const char* text)
{
    const char* p = text;
    // Traces: "1.2" ends at '\0' in the second component and is accepted; "1.x" and "" fail on a
    // non-digit; "1.2.3.rc" leaves the loop after three components and is accepted.
    for (int component = 0; component < 3; ++component) {
        if (!isdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
        while (isdigit(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (*p == '\0') {
            return true;
        }
        if (*p != '.') {
            return false;
        }
        ++p;
    }
    // Anything after the third dot is accepted, even nothing, so "1.2.3." passes.
    return true; // the qualifier is free text
}

// Where an element stands, as far as the scanner is concerned.
enum EPlace {
    eOutside,        // the root, or an element outside any Plugin: Bundle and Plugin are read here
    eInBundle,       // direct child of a Bundle without exportedSymbolName
    eInSymbolBundle, // direct child of a Bundle with exportedSymbolName
    eInPlugin,       // direct child of a Plugin
};

// Walks one manifest's elements and adds warnings, with line numbers, for the given file to the
// report.
class CVocabularyCheck {
public:
    CVocabularyCheck(const char* szFile, ManifestReport& report) : m_szFile(szFile), m_rReport(report) {}

    void children(const tinyxml2::XMLElement& parent, EPlace place)
    {
        for (const tinyxml2::XMLElement* child = parent.FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            visit(*child, place);
        }
    }

    void warn(const tinyxml2::XMLElement& element, const std::string& text)
    {
        m_rReport.add(m_szFile, element.GetLineNum(), ManifestReport::Warning, text);
    }

    void visit(const tinyxml2::XMLElement& e, EPlace place)
    {
        const char* name = e.Name();
        // Dependency and MetaInformation are read only directly under a Plugin or under a Bundle
        // that has exportedSymbolName.
        const bool bDirectChild = place == eInPlugin || place == eInSymbolBundle;
        if (strcmp(name, "Dependency") == 0 || strcmp(name, "MetaInformation") == 0) {
            if (!bDirectChild) {
                warn(e, std::string("<") + name +
                            "> is read only as a direct child of <Plugin> or of a <Bundle> with "
                            "exportedSymbolName; it is ignored here");
                return;
            }
            // Only the first letter needs testing because the name already matched one of the two.
            if (name[0] == 'D') {
                dependency(e);
            } else {
                metaInformation(e);
            }
            notRead(e, name);
            return;
        }
        if (strcmp(name, "Bundle") == 0 || strcmp(name, "Plugin") == 0) {
            // A Bundle or Plugin inside a Plugin is warned about, and its subtree is not checked.
            if (place == eInPlugin) {
                warn(e, std::string("<") + name + "> inside a <Plugin> is not read");
                return;
            }
            if (name[0] == 'B') {
                attributes(e, kBundleAttributes);
                // Only the presence of exportedSymbolName matters here, not its value.
                children(e, e.Attribute("exportedSymbolName") != nullptr ? eInSymbolBundle : eInBundle);
            } else {
                plugin(e);
                children(e, eInPlugin);
            }
            return;
        }
        std::string text = std::string("unknown element <") + name + "> is ignored" + didYouMean(name, kElements, "<", ">");
        // An unknown element inside a Plugin gets a warning and its children are not checked.
        if (place == eInPlugin) {
            warn(e, text);
            return;
        }
        // Outside a Plugin the scanner still walks into it.
        if (e.FirstChildElement() != nullptr) {
            text += "; the elements inside it are still read";
        }
        warn(e, text);
        // The children keep eOutside, so a Bundle under an unknown element is still checked, while
        // a Dependency there is warned about as misplaced.
        children(e, eOutside);
    }

    // Children of a Dependency or MetaInformation are never read.
    void notRead(const tinyxml2::XMLElement& e, const char* parent)
    {
        for (const tinyxml2::XMLElement* child = e.FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            warn(*child, std::string("<") + child->Name() + "> inside <" + parent + "> is not read");
        }
    }

    template <size_t N>
    void attributes(const tinyxml2::XMLElement& e, const char* const (&known)[N])
    {
        // Each unknown attribute gets its own warning.
        for (const tinyxml2::XMLAttribute* a = e.FirstAttribute(); a != nullptr; a = a->Next()) {
            if (!isOneOf(a->Name(), known)) {
                warn(e, std::string("unknown attribute ") + a->Name() + " on <" + e.Name() + "> is ignored" +
                            didYouMean(a->Name(), known, "", ""));
            }
        }
    }

    void version(const tinyxml2::XMLElement& e, const char* attribute)
    {
        const char* text = e.Attribute(attribute);
        // An absent attribute is not warned about; the warning shows how Version reads the text.
        if (text != nullptr && !isVersionText(text)) {
            warn(e, std::string(attribute) + "=\"" + text + "\" on <" + e.Name() +
                        "> is not MAJOR.MINOR.PATCH.QUALIFIER; it is read as " + Version(text).toString().c_str());
        }
    }

    void plugin(const tinyxml2::XMLElement& e)
    {
        attributes(e, kPluginAttributes);
        version(e, "version");
        const char* delay = e.Attribute("autostartDelay");
        if (delay != nullptr) {
            const char* p = delay;
            // One leading sign and then only digits make a whole number: "-5" and "+10" pass,
            // while "5ms", "-" and "" are warned, quoting readAutostartDelay's reading.
            if (*p == '-' || *p == '+') {
                ++p;
            }
            bool bWhole = isdigit(static_cast<unsigned char>(*p)) != 0;
            while (isdigit(static_cast<unsigned char>(*p))) {
                ++p;
            }
            bWhole = bWhole && *p == '\0';
            if (!bWhole) {
                warn(e, std::string("autostartDelay=\"") + delay + "\" on <Plugin> is not a whole number; it is read as " +
                            std::to_string(XmlScanner::readAutostartDelay(delay)));
            }
        }
    }

    void dependency(const tinyxml2::XMLElement& e)
    {
        attributes(e, kDependencyAttributes);
        version(e, "minVersion");
        const char* type = e.Attribute("type");
        // Comparison is exact, so "Hard" is warned about and read as soft.
        if (type != nullptr && !isOneOf(type, kTypes)) {
            warn(e, std::string("type=\"") + type +
                        "\" on <Dependency> is neither \"hard\" nor \"default\"; the dependency is soft" +
                        didYouMean(type, kTypes, "\"", "\""));
        }
    }

    void metaInformation(const tinyxml2::XMLElement& e)
    {
        attributes(e, kMetaAttributes);
        const char* key = e.Attribute("key");
        const char* value = e.Attribute("value");
        unsigned int index = 0;
        // Only a unit key with both attributes present is checked, and a bad value is reported
        // with Error severity, not Warning.
        if (key != nullptr && value != nullptr && strcmp(key, ManifestVocabulary::kUnitKey) == 0 &&
            !ManifestVocabulary::readUnitIndex(value, index)) {
            m_rReport.add(m_szFile, e.GetLineNum(), ManifestReport::Error,
                          std::string("<MetaInformation key=\"unit\" value=\"") + value +
                              "\"> is not a unit index from 0 to " +
                              std::to_string(ManifestVocabulary::kMaxUnitIndex) +
                              "; the plugin works on unit index 0");
        }
    }

private:
    const char* m_szFile;
    ManifestReport& m_rReport;
};

} // namespace

void ManifestVocabulary::check(const tinyxml2::XMLDocument& document, const char* szFile, ManifestReport& report)
{
    // A document without a root element gives no findings.
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr) {
        return;
    }
    CVocabularyCheck check(szFile, report);
    // The root's name and attributes are free, but a root named Bundle or
    // Plugin is read as one.
    if (strcmp(root->Name(), "Bundle") == 0 || strcmp(root->Name(), "Plugin") == 0) {
        check.visit(*root, eOutside);
    } else {
        check.children(*root, eOutside);
    }
}

bool ManifestVocabulary::readUnitIndex(const char* szValue, unsigned int& index)
{
    // index is reset first, so every false return leaves it at 0.
    index = 0;
    if (szValue == nullptr || *szValue == '\0') {
        return false;
    }
    // Digits only: no sign, spaces or empty text. Leading zeros are accepted, so "007" reads as 7.
    unsigned long value = 0;
    for (const char* p = szValue; *p != '\0'; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        // Stopping as soon as the value passes kMaxUnitIndex keeps a long digit string from
        // overflowing.
        if (value > kMaxUnitIndex) {
            return false;
        }
    }
    index = static_cast<unsigned int>(value);
    return true;
}

} // namespace PluginFramework
