#ifndef CCODING_DATA_H
#define CCODING_DATA_H
// CCodingData: one loaded coding, immutable once CVACoding has built it: the
// block of each CAF, whether every block was read and verified, and the VA
// checksum. The queries of the coding tables run on it, so that a query
// reads one consistent coding while another thread loads the next one.
#include "CodingFeature.h"

#include "THmiString.h"

#include <memory>

class CCodingData {
public:
    CCodingData() = default;
    CCodingData(const CCodingData&) = delete;
    CCodingData& operator=(const CCodingData&) = delete;

    // The record of a feature number, or null (the table's index, built once).
    static const CODING_FEATURE* record(VACodingFeature eFeature);
    // The masked bits of 'byte', shifted down.
    static unsigned char valueOf(unsigned char byte, unsigned char mask);

    // The block of a CAF and its length; null for a CAF not loaded.
    const unsigned char* block(unsigned short cafId, unsigned int& length) const;
    bool isValid() const { return m_bValid; }
    unsigned int getVACheckSum() const { return m_nVACheckSum; }

    bool isCodingFeature(VACodingFeature eFeature) const;
    // What isCodingFeature answers, without reporting: 1 set, 0 clear, -1
    // when the query reports (the feature's block is missing or too short).
    int probeCodingFeature(VACodingFeature eFeature) const;
    bool getCodingVal(VACodingFeature eFeature, unsigned char& value) const;
    bool getCodingVal(VACodingFeature eFeature, unsigned int& value) const;
    bool getCodingDefaultVal(VACodingFeature eFeature, unsigned char& value) const;
    const char* getCodingName(VACodingFeature eFeature) const;
    bool getCodingCafId(bool& bMatches, unsigned char& first, unsigned char& second) const;

private:
    friend class CVACoding; // builds it

    // The record's block; null, reported with 'expression', when none is loaded.
    const unsigned char* loadedBlock(const CODING_FEATURE& r, unsigned int& length, const char* expression, int line,
                                     const char* function) const;

    std::unique_ptr<unsigned char[]> m_aBlocks[CODING_BLOCK_COUNT];
    unsigned int m_aLengths[CODING_BLOCK_COUNT] = {};
    bool m_bValid = true;
    unsigned int m_nVACheckSum = 0xFFFFFFFF;
};

#endif
