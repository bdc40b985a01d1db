#ifndef SLANGUAGE_CODING_ENTRY_H
#define SLANGUAGE_CODING_ENTRY_H
// SLanguageCodingEntry: one row of a language table of the coding: the
// internal feature that makes the language the car's master language, the
// one that offers it, and the platform's number of the language
// (CStbManMachineInterface::ELanguage).
struct SLanguageCodingEntry {
    unsigned int nMasterFeature;
    unsigned int nAvailableFeature;
    unsigned int nLanguage;
};

#endif
