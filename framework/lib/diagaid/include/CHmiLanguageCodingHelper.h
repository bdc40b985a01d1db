#ifndef CHMI_LANGUAGE_CODING_HELPER_H
#define CHMI_LANGUAGE_CODING_HELPER_H
// CHmiLanguageCodingHelper: the languages the coding enables.
//
//   std::vector<CStbManMachineInterface::ELanguage> l =
//       CHmiLanguageCodingHelper::readAvailableLanguagesFromCoding();
//   // l[0] is the master language, then every offered language in table order
//
// The variant server is reached through the instance cache
// ("IHmiVariantServer"). Asia codings (internal feature 20255) use the Asian
// table, all others the ECE/US table. The master language is that of the
// first row whose master feature is set; without one the result is empty
// (reported). The master language appears again among the offered languages
// when its offered feature is set too.
#include "CStbManMachineInterface.h"
#include "SLanguageCodingEntry.h"

#include <vector>

// The two language tables (in the order they are walked).
extern const SLanguageCodingEntry MasterListLanguageTable_ECE_US[25];
extern const SLanguageCodingEntry MasterListLanguageTable_ASIA[5];

class CHmiLanguageCodingHelper {
public:
    // The internal feature that selects the Asian table.
    enum { ASIA_VARIANT = 20255 };

    static std::vector<CStbManMachineInterface::ELanguage> readAvailableLanguagesFromCoding();
};

#endif
