#ifndef CL6_CODING_VERIFICATION_H
#define CL6_CODING_VERIFICATION_H
// CL6CodingVerification: checks each loaded coding block against the
// coding-feature table: the block must be as long as the table expects, and
// each checked parameter must hold one of the values the table defines for
// it. Failures are kept as coding errors, traced on request and rendered
// into a page for the diagnostic display. Member of CVACoding.
#include "THmiList.h"
#include "THmiString.h"

struct CODING_FEATURE;

class CL6CodingVerification {
public:
    // One parameter position: nCount consecutive table records from nIndex.
    struct VAEntry {
        unsigned int nCount;
        unsigned int nIndex;
    };
    // One coding block (one CAF). It owns its copy: held by pointer only.
    struct CBInfo {
        unsigned int nFirstIndex;
        unsigned short nDefaultLen; // last parameter's last byte + 1; 0xFFFF until set
        unsigned short nDataLen;    // length of the copy
        unsigned char* pData;       // the block as first verified, owned

        ~CBInfo() { dropCopy(); }
        void dropCopy()
        {
            delete[] pData;
            pData = nullptr;
            nDataLen = 0;
        }
    };
    enum { eValueError = 0, eLengthError = 1 };
    struct CodingError {
        unsigned int nType;
        unsigned int nIndex;      // value error: table index of the parameter's first record
        unsigned int nValue;      // value error: the coded value
        unsigned int nDefaultLen; // length error
        unsigned int nRealLen;    // length error
        THmiString<char> strFile; // length error: the block name
    };

    CL6CodingVerification();
    ~CL6CodingVerification();
    CL6CodingVerification(const CL6CodingVerification&) = delete;
    CL6CodingVerification& operator=(const CL6CodingVerification&) = delete;

    // Verifies the block of the record 'block' (pData/nDataLen set).
    bool execute(CODING_FEATURE* block);
    void printCoding();
    void printCodingErrors();
    THmiString<char>& getCodingErrorsVTPage();
    unsigned char retrieveCodingValue(unsigned char byte, unsigned char mask) const;
    void cleanup();
    // Forgets the errors and block copies of an earlier loading, so that a
    // coding loaded again is verified afresh (the parameter lists stay).
    void restart();

    const THmiList<CodingError*>& getCodingErrors() const { return m_CodingErrors; }

private:
    THmiList<THmiList<VAEntry*>*> m_VAEntryLists;
    THmiList<CBInfo*> m_CBInfos;
    THmiList<CodingError*> m_CodingErrors;
    THmiString<char> m_strVTPage;
};

#endif
