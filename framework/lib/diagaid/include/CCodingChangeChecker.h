#ifndef CCODING_CHANGE_CHECKER_H
#define CCODING_CHANGE_CHECKER_H
// CCodingChangeChecker: whether the vehicle coding changed since it was last
// recorded, so that what depends on the coding can be rebuilt at start-up.
//
// The coding's VA and IVA checksums (from the variant server) are kept in the
// registry (through "ICfgVaultService") as application 254, sub keys 1 (VA)
// and 2 (IVA), 32-bit integers.
//
//   if (CCodingChangeChecker::hasCodingFilesChanged()) {
//       ... rebuild ...
//       CCodingChangeChecker::saveCodingCheckSum();
//   }
//
// saveCodingCheckSum commits the values but does not flush the registry: they
// become durable with its next flush.
class CCodingChangeChecker {
public:
    enum {
        IDREG_APPLICATION = 254,
        IDREG_CODING_CHECKSUM = 1, // the VA checksum
        IDREG_IVA_CHECKSUM = 2
    };

    // Records the current checksums. False when the registry key cannot be
    // opened for writing (reported) or a service is missing (reported).
    static bool saveCodingCheckSum();
    // True when no checksums are recorded or either differs from the current
    // one. False when both match, and when the registry key cannot be opened
    // or a service is missing (reported).
    static bool hasCodingFilesChanged();
};

#endif
