#ifndef PLUGINFRAMEWORK_MANIFEST_VOCABULARY_H
#define PLUGINFRAMEWORK_MANIFEST_VOCABULARY_H
// What a manifest may say, and the check of a manifest against it.
//
// The scanner (XmlScanner) reads the elements Bundle and Plugin (outside a
// Plugin), Dependency and MetaInformation (direct children of a Plugin or of a
// Bundle with exportedSymbolName), the attributes
//   Bundle:          path, exportedSymbolName, implementedInterface
//   Plugin:          exportedSymbolName, implementedInterface, version, autostartDelay
//   Dependency:      requiredInterface, minVersion, type ("hard" or "default")
//   MetaInformation: key, value
// and passes over everything else (the root's name and attributes are free).
// Loading keeps doing so; check() names each such place once as a warning,
// with "did you mean" when a known name is one edit away:
//   - an unknown element, a known one where it is not read, an element below
//     one that is not read;
//   - an unknown attribute of a known element;
//   - a type other than "hard" or "default" (the dependency is soft), an
//     autostartDelay that is not a whole number, a version or minVersion
//     that is not MAJOR[.MINOR[.PATCH[.QUALIFIER]]].
// Metadata the host layer interprets is checked as well, as an error: "unit"
// (the host processing unit a unit-bound plugin works on) must be a decimal
// unit index from 0 to kMaxUnitIndex.
namespace tinyxml2 {
class XMLDocument;
}

namespace PluginFramework {

class ManifestReport;

class ManifestVocabulary {
public:
    // Highest unit index: unit identifiers run from 100 to 255.
    static const unsigned int kMaxUnitIndex = 155;
    // The metadata key of the unit index.
    static const char* const kUnitKey;

    // Adds a finding to 'report' for every place of the parsed manifest
    // 'szFile' that the scanner does not read as it is written.
    static void check(const tinyxml2::XMLDocument& document, const char* szFile, ManifestReport& report);

    // The unit index of a "unit" metadata value: true with the index for a
    // decimal number from 0 to kMaxUnitIndex; false (index 0) for anything
    // else, a missing value included.
    static bool readUnitIndex(const char* szValue, unsigned int& index);
};

} // namespace PluginFramework

#endif
