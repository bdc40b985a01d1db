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
// Each open() builds a new CCodingData and publishes it; the queries read
// the published one without a lock, so a query on another thread sees either
// the coding before or the one after a new open(), never a mix and never
// freed memory. The loaded blocks are also entered into the process-wide
// table (pData/nDataLen of the records) for tools that walk it.
//
// A block that cannot be opened, has size 0, is larger than 65535 bytes or is
// not read completely at the size its source gives makes the coding invalid,
// with one report naming the block and why; the block then reads as zeros and
// is not part of the checksum.
#include "CCodingData.h"
#include "CL6CodingVerification.h"
#include "CodingFeature.h"
#include "IBinaryStreamSource.h"
#include "TSnapshotCell.h"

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

    // Validity and checksum of the coding loaded last (valid and 0xFFFFFFFF
    // before the first open).
    bool isValid() const;
    unsigned int getVACheckSum() const;
    CL6CodingVerification& getVerification() { return m_verification; }
    const CL6CodingVerification& getVerification() const { return m_verification; }

    // Loads through any block source; open(service) is this with the
    // service's streams from the settings page.
    void open(IBinaryStreamSource* source);
    // The coding loaded last, null before open and after close; it stays
    // valid for as long as the caller holds it.
    std::shared_ptr<const CCodingData> getData() const { return m_data.current(); }

private:
    std::shared_ptr<CCodingData> load(IBinaryStreamSource* source);
    // Clears the records of the table that point into 'data'.
    static void forget(const CCodingData* data);

    THmiMap<VACodingFeature, CODING_FEATURE*> m_mapFeatures;
    TSnapshotCell<CCodingData> m_data;
    CL6CodingVerification m_verification;
};

#endif
