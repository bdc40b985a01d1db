/*
 * Builds the coding's language list by walking one of two fixed tables of feature and language
 * rows. One internal feature picks both the table and its row count. A first pass stops at the
 * first row whose master feature is set and takes that row's language. A second pass then appends
 * every row whose offered feature is set, in table order. Every row is checked against the variant
 * server at call time.
 */
#include "CHmiLanguageCodingHelper.h"

#include "HmiAssert.h"
#include "IHmiVariantServer.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"

QTX_SCOPE(CarCfg_CHmiLanguageCodingHelper, 60);

// Master feature, offered feature, language. The order matters: the first
// row whose master feature is set names the master language.
extern const SLanguageCodingEntry MasterListLanguageTable_ECE_US[25] = {
    {20590, 20589, 28}, {20592, 20591, 30}, {20594, 20593, 1},  {20596, 20595, 19}, {20600, 20599, 2},
    {20598, 20597, 3},  {20602, 20601, 4},  {20604, 20603, 6},  {21406, 21409, 33}, {20606, 20605, 5},
    {20608, 20607, 21}, {20610, 20609, 8},  {20612, 20611, 31}, {20614, 20613, 18}, {20616, 20615, 17},
    {21452, 21446, 24}, {20618, 20617, 14}, {20620, 20619, 27}, {20622, 20621, 29}, {20624, 20623, 32},
    {20626, 20625, 23}, {20628, 20627, 20}, {20630, 20629, 9},  {21450, 21451, 34}, {20632, 20631, 11},
};

// Two of these rows also appear in the ECE/US table with the same features and language.
extern const SLanguageCodingEntry MasterListLanguageTable_ASIA[5] = {
    {20634, 20633, 10}, {20632, 20631, 11}, {20638, 20637, 12}, {20636, 20635, 13}, {20600, 20599, 2},
};

std::vector<CStbManMachineInterface::ELanguage> CHmiLanguageCodingHelper::readAvailableLanguagesFromCoding()
{
    std::vector<CStbManMachineInterface::ELanguage> vecEncodedLanguages;
    IHmiVariantServer* pVariantServer = modhost::get<IHmiVariantServer>();
    if (pVariantServer == nullptr) {
        HMI_ASSERT_TEXT("pVariantServer.isValid()", "modhost::getVariantServer() invalid!");
        return vecEncodedLanguages;
    }

    const bool bAsia = pVariantServer->isVariantSet(ASIA_VARIANT);
    const SLanguageCodingEntry* pTable = bAsia ? MasterListLanguageTable_ASIA : MasterListLanguageTable_ECE_US;
    // These counts must match the array sizes declared in the header. A table that grows without a
    // change here would be walked short.
    const unsigned int nRows = bAsia ? 5u : 25u;

    for (unsigned int i = 0; i < nRows; ++i) {
        if (pVariantServer->isVariantSet(pTable[i].nMasterFeature)) {
            vecEncodedLanguages.push_back(static_cast<CStbManMachineInterface::ELanguage>(pTable[i].nLanguage));
            // Because the loop stops at the first match, a coding with two master features set
            // yields the earlier row's language.
            break;
        }
    }
    // Without a master language nothing else is collected, so the caller gets an empty vector.
    if (!HMI_ASSERT_COMMENT(! vecEncodedLanguages.empty(), "No master language set in coding!")) {
        return vecEncodedLanguages;
    }
    QTX_TRACE(CarCfg_CHmiLanguageCodingHelper, "master language %d (%s table)",
              static_cast<int>(vecEncodedLanguages.front()), bAsia ? "ASIA" : "ECE/US");

    // Example: an ECE/US coding with master feature 20594 and offered features 20589 and 20593 set
    // gives {1, 28, 1}: master 1, then 28 and 1 in table order.
    for (unsigned int i = 0; i < nRows; ++i) {
        if (pVariantServer->isVariantSet(pTable[i].nAvailableFeature)) {
            vecEncodedLanguages.push_back(static_cast<CStbManMachineInterface::ELanguage>(pTable[i].nLanguage));
            QTX_TRACE(CarCfg_CHmiLanguageCodingHelper, "language %u offered", pTable[i].nLanguage);
        }
    }
    return vecEncodedLanguages;
}
