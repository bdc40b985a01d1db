#ifndef CVA_CODING_H
#define CVA_CODING_H
// CVACoding: the coding tables. Loads the coding blocks that the generated
// coding-feature table refers to (through the coding service), indexes the
// records by feature number, keeps the VA checksum (CRC-32 of the loaded
// blocks in CAF order) and answers: is feature N coded, what is the value of
// the parameter behind N, and what is the name of value V of that parameter.
//
//   CVACoding coding;
//   coding.open(&service);
//   bool on = coding.isCodingFeature(1);
//
// The loaded blocks are kept in the process-wide table, so every CVACoding of
// a process sees the same data; one of them loads and closes.
#include "CL6CodingVerification.h"
#include "CodingFeature.h"
#include "IBinaryStreamSource.h"

#include "THmiMap.h"
#include "THmiString.h"

#include <list>
#include <vector>

class CCarCfgService;

class CVACoding {
public:
    struct VarMapEntry {
        unsigned char* pData;
        unsigned int nDataLen;
    };

    CVACoding();
    virtual ~CVACoding();
    CVACoding(const CVACoding&) = delete;
    CVACoding& operator=(const CVACoding&) = delete;

    void open(CCarCfgService* service);
    void close();

    bool isCodingFeature(VACodingFeature eFeature) const;
    bool getCodingVal(VACodingFeature eFeature, unsigned char& value);
    bool getCodingVal(VACodingFeature eFeature, unsigned int& value);
    bool getCodingDefaultVal(VACodingFeature eFeature, unsigned char& value);
    const char* getCodingName(VACodingFeature eFeature);
    bool getCodingValName(VACodingFeature eFeature, unsigned char value, THmiString<unsigned short>& name);
    bool getCodingCafId(bool& bMatches, unsigned char& first, unsigned char& second);
    void getFlagsForFeature(std::list<CODING_FEATURE*>& out, const char* parameter);

    static void addVACheckSum(unsigned int& crc, const unsigned char* data, unsigned int length);
    static unsigned int _ctz(unsigned char mask);
    unsigned char retrieveCodingValue(unsigned char byte, unsigned char mask) const;

    bool isValid() const { return m_bValid; }
    unsigned int getVACheckSum() const { return m_nVACheckSum; }
    CL6CodingVerification& getVerification() { return m_verification; }

    // Loads through any block source; open(service) is this with the
    // service's streams from the settings page.
    void open(IBinaryStreamSource* source);

private:
    CODING_FEATURE* lookup(VACodingFeature eFeature) const;

    bool m_bValid = true;
    THmiMap<VACodingFeature, CODING_FEATURE*> m_mapFeatures;
    // The same records indexed by feature number: a variant query is one
    // array read instead of a hash lookup (the map stays the table of record).
    std::vector<CODING_FEATURE*> m_featuresByNumber;
    unsigned int m_nVACheckSum = 0xFFFFFFFF;
    CL6CodingVerification m_verification;
};

#endif
