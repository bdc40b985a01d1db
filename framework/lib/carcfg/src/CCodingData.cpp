/*
 * Answers coding-feature queries from the sCODING_FEATURES table and from the loaded coding
 * blocks, one block per CAF id. A query finds the feature's record by number, then the block of
 * the record's nCafId. It reads the byte at nFirstByte + nByteOffset, masks it with uBitMask, and
 * either compares it with uByteValue or returns it. loadedBlock raises an assertion when the block
 * is missing or empty. probeCodingFeature reports the same case as -1 with no assertion, so
 * callers can find out in advance which features would raise one.
 */
#include "CCodingData.h"

#include "HmiAssert.h"
#include "HmiBits.h"

#include <vector>

namespace {

// Reports keep the name of the module the coding tables have always had.
const char* const kSource = "framework/lib/carcfg/L6Coding";


// This feature's record locates the identification block that getCodingCafId reads.
const VACodingFeature kCafIdFeature = 2265;
// The expression text shown by the assertion when a feature's block is missing or empty.
const char* const kLoaded = "nullptr != pfeature && nullptr != pfeature->pData && 0 < pfeature->nDataLen";

} // namespace

// Returns null for a number that has no record or lies past the highest number in the table. The
// lookup vector is built once, on the first call, and is never rebuilt.
const CODING_FEATURE* CCodingData::record(VACodingFeature eFeature)
{
    // The records by feature number: a query is one array read. A later record
    // with the same number replaces an earlier one.
    static const std::vector<const CODING_FEATURE*> s_byNumber = [] {
        // First pass: find the highest feature number, which sets the vector size. An empty table
        // gives a vector of one null entry.
        unsigned int nHighest = 0;
        for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
            nHighest = sCODING_FEATURES[x].eVACodingFeature > nHighest ? sCODING_FEATURES[x].eVACodingFeature : nHighest;
        }
        // Numbers with no record stay null, so a gap in the numbering answers null.
        std::vector<const CODING_FEATURE*> byNumber(nHighest + 1, nullptr);
        for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
            // Records are written in table order, so for a duplicate number the record that comes
            // later in the table wins.
            byNumber[sCODING_FEATURES[x].eVACodingFeature] = &sCODING_FEATURES[x];
        }
        return byNumber;
    }();
    // Widened before the bounds check, so any feature number is compared safely against the size.
    const unsigned int n = eFeature;
    return n < s_byNumber.size() ? s_byNumber[n] : nullptr;
}

// Reduces the coded byte to the bits of the mask with hmi_mask_value. Every comparison and value
// getter goes through it.
unsigned char CCodingData::valueOf(unsigned char byte, unsigned char mask)
{
    return static_cast<unsigned char>(hmi_mask_value(byte, mask));
}

// Returns null and sets length to 0 when the CAF id is out of range or its block was never loaded.
const unsigned char* CCodingData::block(unsigned short cafId, unsigned int& length) const
{
    // Computed in unsigned arithmetic. An id below CODING_CAF_FIRST wraps to a huge k, but the
    // check below rejects it first.
    const unsigned int k = static_cast<unsigned int>(cafId) - CODING_CAF_FIRST;
    // For example, cafId = CODING_CAF_FIRST + 2 gives k = 2, and the block is taken only if k <
    // CODING_BLOCK_COUNT and slot 2 is filled.
    if (cafId < CODING_CAF_FIRST || k >= CODING_BLOCK_COUNT || m_aBlocks[k] == nullptr) {
        length = 0;
        return nullptr;
    }
    length = m_aLengths[k];
    return m_aBlocks[k].get();
}

// Like block(), but a missing or empty block raises an assertion. The assertion reports the
// caller's expression, line and function under kSource.
const unsigned char* CCodingData::loadedBlock(const CODING_FEATURE& r, unsigned int& length, const char* expression,
                                              int line, const char* function) const
{
    // An existing block of length 0 is treated like a missing one.
    const unsigned char* data = block(r.nCafId, length);
    if (data == nullptr || length == 0) {
        HmiAssertComment(expression, kSource, line, function, false, nullptr);
        return nullptr;
    }
    return data;
}

// True only when the block is loaded, the index lies inside it, and the masked byte equals
// uByteValue. An unknown feature number is false with no assertion.
bool CCodingData::isCodingFeature(VACodingFeature eFeature) const
{
    const CODING_FEATURE* pfeature = record(eFeature);
    if (pfeature == nullptr) {
        return false;
    }
    unsigned int nDataLen = 0;
    const unsigned char* pData =
        loadedBlock(*pfeature, nDataLen,
                    "nullptr != pfeature && pfeature->eVACodingFeature == eFeature && nullptr != pfeature->pData "
                    "&& 0 < pfeature->nDataLen",
                    __LINE__, __func__);
    if (pData == nullptr) {
        return false;
    }
    // For example, nFirstByte 2 and nByteOffset 1 give index 3. A block of 3 bytes then fails the
    // check below.
    const unsigned int index = static_cast<unsigned int>(pfeature->nFirstByte) + pfeature->nByteOffset;
    // An index past the block is reported by name as a probable CAF version mismatch, and the
    // answer is false.
    if (index >= nDataLen) {
        HMI_ASSERT_TEXT_AT(kSource, __func__, "false",
                           "trying to access codingflag \"%s\" which is outside of available codingdata -> Caf version "
                           "mismatch ?",
                           pfeature->pszFeatureName);
        return false;
    }
    // The masked byte must equal uByteValue exactly. A nonzero value that differs still answers
    // false.
    return valueOf(pData[index], pfeature->uBitMask) == pfeature->uByteValue;
}

// Gives the same answer as isCodingFeature but raises no assertion: 1 when set, 0 when clear or
// the number is unknown, -1 when the block is missing or too short. fillVA marks the -1 cases so
// that the query is left to isCodingFeature.
int CCodingData::probeCodingFeature(VACodingFeature eFeature) const
{
    const CODING_FEATURE* pfeature = record(eFeature);
    if (pfeature == nullptr) {
        return 0;
    }
    unsigned int nDataLen = 0;
    // Uses block() rather than loadedBlock(), so a missing block raises no assertion here.
    const unsigned char* pData = block(pfeature->nCafId, nDataLen);
    const unsigned int index = static_cast<unsigned int>(pfeature->nFirstByte) + pfeature->nByteOffset;
    // Each case that isCodingFeature would report with an assertion comes back as -1.
    if (pData == nullptr || nDataLen == 0 || index >= nDataLen) {
        return -1;
    }
    // Uses the same index and mask as isCodingFeature, so 1 and 0 match its answers.
    return valueOf(pData[index], pfeature->uBitMask) == pfeature->uByteValue ? 1 : 0;
}

// Returns the masked byte rather than a comparison. An index past the block gives false quietly,
// with no assertion.
bool CCodingData::getCodingVal(VACodingFeature eFeature, unsigned char& value) const
{
    const CODING_FEATURE* pfeature = record(eFeature);
    if (pfeature == nullptr) {
        return false;
    }
    unsigned int nDataLen = 0;
    const unsigned char* pData = loadedBlock(*pfeature, nDataLen, kLoaded, __LINE__, __func__);
    if (pData == nullptr) {
        return false;
    }
    // For a feature spanning several bytes this raises an assertion but still returns the masked
    // first byte.
    if (pfeature->nLastByte != pfeature->nFirstByte) {
        HMI_ASSERT_TEXT_AT(kSource, __func__,
                           "!\"trying to request a multibyte coding variant result will contain evaluate first byte\"",
                           nullptr);
    }
    const unsigned int index = static_cast<unsigned int>(pfeature->nFirstByte) + pfeature->nByteOffset;
    // This range check raises no assertion, unlike the one in isCodingFeature.
    if (index >= nDataLen) {
        return false;
    }
    // value is written only on success and is left untouched on every false return.
    value = valueOf(pData[index], pfeature->uBitMask);
    return true;
}

// Builds an unsigned value big-endian from bytes nFirstByte..nLastByte. nByteOffset and the mask
// are not applied in this variant.
bool CCodingData::getCodingVal(VACodingFeature eFeature, unsigned int& value) const
{
    const CODING_FEATURE* pfeature = record(eFeature);
    if (pfeature == nullptr) {
        return false;
    }
    unsigned int nDataLen = 0;
    const unsigned char* pData = loadedBlock(*pfeature, nDataLen, kLoaded, __LINE__, __func__);
    if (pData == nullptr) {
        return false;
    }
    // The whole byte range must lie in the block, and a reversed range is refused.
    if (pfeature->nLastByte >= nDataLen || pfeature->nLastByte < pfeature->nFirstByte) {
        return false;
    }
    // For example, nFirstByte 4 and nLastByte 5 give n = 2. Bytes 0x12 and 0x34 then give 0x1234.
    const unsigned int n = static_cast<unsigned int>(pfeature->nLastByte) - pfeature->nFirstByte + 1;
    unsigned int result = 0;
    for (unsigned int i = 0; i < n; ++i) {
        // The first byte gets the highest shift, so the first byte is the most significant.
        const unsigned int shift = 8 * (n - 1 - i);
        // With more than four bytes the leading bytes would shift by 32 or more. They are skipped,
        // so only the last four bytes count.
        if (shift < 32) {
            result |= static_cast<unsigned int>(pData[pfeature->nFirstByte + i]) << shift;
        }
    }
    value = result;
    return true;
}

// Returns the record's uByteValue, which is the value that isCodingFeature compares against, not
// anything read from the block. It succeeds only while the feature's block is loaded.
bool CCodingData::getCodingDefaultVal(VACodingFeature eFeature, unsigned char& value) const
{
    const CODING_FEATURE* pfeature = record(eFeature);
    unsigned int nDataLen = 0;
    // Short-circuit order matters: block() is reached only with a record. Neither failure raises
    // an assertion.
    if (pfeature == nullptr || block(pfeature->nCafId, nDataLen) == nullptr || nDataLen == 0) {
        return false;
    }
    value = pfeature->uByteValue;
    return true;
}

// Null for an unknown feature or one whose block is not loaded. Otherwise the name comes from the
// record, not from the block.
const char* CCodingData::getCodingName(VACodingFeature eFeature) const
{
    const CODING_FEATURE* pfeature = record(eFeature);
    unsigned int nDataLen = 0;
    if (pfeature == nullptr || block(pfeature->nCafId, nDataLen) == nullptr || nDataLen == 0) {
        return nullptr;
    }
    return pfeature->pszName;
}

// The out-parameters are written only when true is returned. bMatches compares one 16-bit value of
// the block with a fixed constant, and first and second are the two bytes after it.
bool CCodingData::getCodingCafId(bool& bMatches, unsigned char& first, unsigned char& second) const
{
    // Fails quietly if the table has no record for kCafIdFeature.
    const CODING_FEATURE* pfeature = record(kCafIdFeature);
    if (pfeature == nullptr) {
        return false;
    }
    unsigned int nDataLen = 0;
    const unsigned char* pData = loadedBlock(*pfeature, nDataLen, kLoaded, __LINE__, __func__);
    if (pData == nullptr) {
        return false;
    }
    // The bytes read must lie in the block (a short identification block
    // would otherwise be read past its end).
    if (!(pfeature->nFirstByte + 6u < nDataLen)) {
        HMI_ASSERT_TEXT_AT(kSource, __func__, "pfeature->nFirstByte + 6u < pfeature->nDataLen", nullptr);
        return false;
    }
    // b[0] is the record's first byte; nByteOffset is not applied here.
    const unsigned char* b = pData + pfeature->nFirstByte;
    // Bytes 3 and 4 are combined as a big-endian 16-bit value: 0x12 and 0x34 give 0x1234.
    bMatches = (static_cast<unsigned int>(b[3]) * 256u + b[4]) == 0x1EF6;
    first = b[5];
    second = b[6];
    return true;
}
