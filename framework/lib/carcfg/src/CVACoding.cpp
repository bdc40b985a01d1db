#include "CVACoding.h"

#include "CCarCfgService.h"
#include "IBinaryStream.h"

#include "CHmiCRC32.h"
#include "HmiAssert.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <vector>

namespace {

// Reports keep the name of the module the coding tables have always had.
const char* const kSource = "framework/lib/carcfg/L6Coding";

#define CODING_REPORT(text) HmiAssertComment(text, kSource, __LINE__, __func__, false, nullptr)
#define CODING_REPORT_F(text, ...) HmiAssertComment(text, kSource, __LINE__, __func__, false, __VA_ARGS__)

const VACodingFeature kCafIdFeature = 2265;
// Size of the block of zeros that stands in for a block that could not be opened.
const unsigned int kFallbackBlockSize = 1000;

} // namespace

bool ignoreVA(VACodingFeature eFeature)
{
    return eFeature == 0 || eFeature == 2264 || eFeature == 2266 || eFeature == 3882;
}

CVACoding::CVACoding() {}

CVACoding::~CVACoding() { close(); }

unsigned int CVACoding::_ctz(unsigned char mask)
{
    for (unsigned int i = 0; i < 8; ++i) {
        if ((mask >> i) & 1) {
            return i;
        }
    }
    return 8;
}

unsigned char CVACoding::retrieveCodingValue(unsigned char byte, unsigned char mask) const
{
    if (mask == 0) {
        return 0;
    }
    const unsigned int shift = _ctz(mask);
    return static_cast<unsigned char>((byte >> shift) & (mask >> shift));
}

void CVACoding::addVACheckSum(unsigned int& crc, const unsigned char* data, unsigned int length)
{
    if (data == nullptr || length == 0) {
        return;
    }
    for (unsigned int i = 0; i < length; ++i) {
        crc = CHmiCRC32::CRC32TAB[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
}

void CVACoding::open(CCarCfgService* service)
{
    if (service == nullptr) {
        return;
    }
    open(static_cast<IBinaryStreamSource*>(service));
}

void CVACoding::open(IBinaryStreamSource* source)
{
    if (source == nullptr) {
        return;
    }
    std::map<unsigned short, VarMapEntry> blocks;
    unsigned int nHighest = 0;
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        nHighest = std::max<unsigned int>(nHighest, sCODING_FEATURES[x].eVACodingFeature);
    }
    m_featuresByNumber.assign(nHighest + 1, nullptr);
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        CODING_FEATURE& r = sCODING_FEATURES[x];
        m_mapFeatures.setAt(r.eVACodingFeature, &r);
        m_featuresByNumber[r.eVACodingFeature] = &r;
        const unsigned char value = static_cast<unsigned char>((r.uByteValue << _ctz(r.uBitMask)) & 0xFF);
        if (!(retrieveCodingValue(value, sCODING_FEATURES[x].uBitMask) == sCODING_FEATURES[x].uByteValue)) {
            CODING_REPORT("static_cast<bool>(retrieveCodingValue(value, sCODING_FEATURES[x].uBitMask) == "
                          "sCODING_FEATURES[x].uByteValue)");
        }
    }
    m_nVACheckSum = 0xFFFFFFFF;
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        CODING_FEATURE* pCoding = &sCODING_FEATURES[x];
        if (ignoreVA(pCoding->eVACodingFeature)) {
            continue;
        }
        auto known = blocks.find(pCoding->nCafId);
        if (known != blocks.end()) {
            pCoding->pData = known->second.pData;
            pCoding->nDataLen = static_cast<unsigned short>(known->second.nDataLen);
            if (pCoding->pData == nullptr) {
                CODING_REPORT("pCoding->pData");
            }
            if (!(0 < pCoding->nDataLen)) {
                CODING_REPORT("0 < pCoding->nDataLen");
            }
            continue;
        }
        IBinaryStream* stream = source->openBinaryStream(pCoding);
        if (stream == nullptr) {
            m_bValid = false;
            pCoding->pData = new (std::nothrow) unsigned char[kFallbackBlockSize]();
            if (pCoding->pData == nullptr) {
                CODING_REPORT("pCoding->pData");
                pCoding->nDataLen = 0;
                continue;
            }
            pCoding->nDataLen = kFallbackBlockSize;
            blocks[pCoding->nCafId] = VarMapEntry{pCoding->pData, kFallbackBlockSize};
            continue;
        }
        const unsigned int nFileSize = stream->getCodingBlockSize();
        if (!(0 < nFileSize)) {
            CODING_REPORT("0 < nFileSize");
        } else if (!(nFileSize <= 0xFFFF)) {
            // The record keeps 16 bits of length; a larger block is refused
            // instead of being read in part under a wrapped length.
            CODING_REPORT("nFileSize <= 0xFFFF");
        } else {
            pCoding->pData = new (std::nothrow) unsigned char[nFileSize]();
            if (pCoding->pData == nullptr) {
                CODING_REPORT("pCoding->pData");
            } else {
                pCoding->nDataLen = static_cast<unsigned short>(nFileSize);
                if (stream->readCodingBlock(pCoding->pData, pCoding->nDataLen)) {
                    addVACheckSum(m_nVACheckSum, pCoding->pData, pCoding->nDataLen);
                    blocks[pCoding->nCafId] = VarMapEntry{pCoding->pData, pCoding->nDataLen};
                    if (!m_verification.execute(pCoding)) {
                        m_bValid = false;
                    }
                } else {
                    delete[] pCoding->pData;
                    pCoding->pData = nullptr;
                    pCoding->nDataLen = 0;
                }
            }
        }
        source->closeBinaryStream(stream);
    }
    m_nVACheckSum = ~m_nVACheckSum;
}

// Frees each block once and clears the records, so that the table holds no
// pointer to freed memory afterwards.
void CVACoding::close()
{
    std::map<const char*, std::set<unsigned char*>> byBlock;
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        CODING_FEATURE& r = sCODING_FEATURES[x];
        if (r.pData != nullptr) {
            byBlock[r.pszFileName].insert(r.pData);
        }
    }
    std::set<unsigned char*> freed;
    for (auto& block : byBlock) {
        for (unsigned char* p : block.second) {
            if (freed.insert(p).second) {
                delete[] p;
            }
        }
    }
    if (!freed.empty()) {
        for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
            sCODING_FEATURES[x].pData = nullptr;
            sCODING_FEATURES[x].nDataLen = 0;
        }
    }
    m_mapFeatures.removeAll();
    m_featuresByNumber.clear();
}

CODING_FEATURE* CVACoding::lookup(VACodingFeature eFeature) const
{
    const unsigned int n = eFeature;
    return n < m_featuresByNumber.size() ? m_featuresByNumber[n] : nullptr;
}

bool CVACoding::isCodingFeature(VACodingFeature eFeature) const
{
    CODING_FEATURE* pfeature = lookup(eFeature);
    if (pfeature == nullptr) {
        return false;
    }
    if (!(nullptr != pfeature && pfeature->eVACodingFeature == eFeature && nullptr != pfeature->pData &&
          0 < pfeature->nDataLen)) {
        CODING_REPORT("nullptr != pfeature && pfeature->eVACodingFeature == eFeature && nullptr != pfeature->pData "
                      "&& 0 < pfeature->nDataLen");
        return false;
    }
    const unsigned int index = static_cast<unsigned int>(pfeature->nFirstByte) + pfeature->nByteOffset;
    if (index >= pfeature->nDataLen) {
        CODING_REPORT_F("false",
                        "trying to access codingflag \"%s\" which is outside of available codingdata -> Caf version "
                        "mismatch ?",
                        pfeature->pszFeatureName);
        return false;
    }
    return retrieveCodingValue(pfeature->pData[index], pfeature->uBitMask) == pfeature->uByteValue;
}

bool CVACoding::getCodingVal(VACodingFeature eFeature, unsigned char& value)
{
    CODING_FEATURE* pfeature = lookup(eFeature);
    if (pfeature == nullptr) {
        return false;
    }
    if (!(nullptr != pfeature && nullptr != pfeature->pData && 0 < pfeature->nDataLen)) {
        CODING_REPORT("nullptr != pfeature && nullptr != pfeature->pData && 0 < pfeature->nDataLen");
        return false;
    }
    if (pfeature->nLastByte != pfeature->nFirstByte) {
        CODING_REPORT("!\"trying to request a multibyte coding variant result will contain evaluate first byte\"");
    }
    const unsigned int index = static_cast<unsigned int>(pfeature->nFirstByte) + pfeature->nByteOffset;
    if (index >= pfeature->nDataLen) {
        return false;
    }
    value = retrieveCodingValue(pfeature->pData[index], pfeature->uBitMask);
    return true;
}

bool CVACoding::getCodingVal(VACodingFeature eFeature, unsigned int& value)
{
    CODING_FEATURE* pfeature = lookup(eFeature);
    if (pfeature == nullptr) {
        return false;
    }
    if (!(nullptr != pfeature && nullptr != pfeature->pData && 0 < pfeature->nDataLen)) {
        CODING_REPORT("nullptr != pfeature && nullptr != pfeature->pData && 0 < pfeature->nDataLen");
        return false;
    }
    if (pfeature->nLastByte >= pfeature->nDataLen || pfeature->nLastByte < pfeature->nFirstByte) {
        return false;
    }
    const unsigned int n = static_cast<unsigned int>(pfeature->nLastByte) - pfeature->nFirstByte + 1;
    unsigned int result = 0;
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned int shift = 8 * (n - 1 - i);
        if (shift < 32) {
            result |= static_cast<unsigned int>(pfeature->pData[pfeature->nFirstByte + i]) << shift;
        }
    }
    value = result;
    return true;
}

bool CVACoding::getCodingDefaultVal(VACodingFeature eFeature, unsigned char& value)
{
    CODING_FEATURE* pfeature = lookup(eFeature);
    if (pfeature == nullptr || pfeature->pData == nullptr || pfeature->nDataLen == 0) {
        return false;
    }
    value = pfeature->uByteValue;
    return true;
}

const char* CVACoding::getCodingName(VACodingFeature eFeature)
{
    CODING_FEATURE* pfeature = lookup(eFeature);
    if (pfeature == nullptr || pfeature->pData == nullptr || pfeature->nDataLen == 0) {
        return nullptr;
    }
    return pfeature->pszName;
}

void CVACoding::getFlagsForFeature(std::list<CODING_FEATURE*>& out, const char* parameter)
{
    if (parameter == nullptr) {
        return;
    }
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        if (sCODING_FEATURES[x].pszName != nullptr && strcmp(sCODING_FEATURES[x].pszName, parameter) == 0) {
            out.push_back(&sCODING_FEATURES[x]);
        }
    }
}

bool CVACoding::getCodingValName(VACodingFeature eFeature, unsigned char value, THmiString<unsigned short>& name)
{
    CODING_FEATURE* pfeature = lookup(eFeature);
    if (pfeature == nullptr) {
        return false;
    }
    std::list<CODING_FEATURE*> records;
    getFlagsForFeature(records, pfeature->pszName);
    records.sort([](const CODING_FEATURE* a, const CODING_FEATURE* b) {
        return a->eVACodingFeature < b->eVACodingFeature;
    });
    for (const CODING_FEATURE* r : records) {
        if (r->uByteValue == value) {
            THmiString<unsigned short> wide;
            for (const char* c = r->pszFeatureName; c != nullptr && *c != '\0'; ++c) {
                wide += static_cast<unsigned short>(static_cast<unsigned char>(*c));
            }
            name = wide;
            return true;
        }
    }
    return false;
}

bool CVACoding::getCodingCafId(bool& bMatches, unsigned char& first, unsigned char& second)
{
    CODING_FEATURE* pfeature = lookup(kCafIdFeature);
    if (pfeature == nullptr) {
        return false;
    }
    if (!(nullptr != pfeature && nullptr != pfeature->pData && 0 < pfeature->nDataLen)) {
        CODING_REPORT("nullptr != pfeature && nullptr != pfeature->pData && 0 < pfeature->nDataLen");
        return false;
    }
    // The bytes read must lie in the block (a short identification block
    // would otherwise be read past its end).
    if (!(pfeature->nFirstByte + 6u < pfeature->nDataLen)) {
        CODING_REPORT("pfeature->nFirstByte + 6u < pfeature->nDataLen");
        return false;
    }
    const unsigned char* b = pfeature->pData + pfeature->nFirstByte;
    bMatches = (static_cast<unsigned int>(b[3]) * 256u + b[4]) == 0x1EF6;
    first = b[5];
    second = b[6];
    return true;
}
