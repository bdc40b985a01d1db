/*
 * Loads vehicle coding blocks through a binary stream source into a CCodingData. Each entry of the
 * static sCODING_FEATURES table is pointed at its block, and the result is published in a snapshot
 * cell. load rebuilds the feature map, restarts verification and reads each block once. It keeps a
 * CRC32 over the blocks read and puts zero blocks in place of those that fail, marking the coding
 * invalid. Queries take a read snapshot and answer false, null or a fixed value when no coding is
 * published. close detaches the table from the blocks before publishing null.
 */
#include "CVACoding.h"

#include "CCarCfgService.h"
#include "IBinaryStream.h"

#include "CHmiCRC32.h"
#include "HmiAssert.h"
#include "HmiBits.h"

#include <cstring>
#include <new>

namespace {

// Reports keep the name of the module the coding tables have always had.
const char* const kSource = "framework/lib/carcfg/L6Coding";

// The reports of loading name the function "open".
const char* const kFunction = "open";

// Size of the block of zeros that stands in for a block that was not read.
const unsigned int kFallbackBlockSize = 1000;

} // namespace

// Features load skips entirely; their records are not pointed at any block.
bool ignoreVA(VACodingFeature eFeature)
{
    return eFeature == 0 || eFeature == 2264 || eFeature == 2266 || eFeature == 3882;
}

CVACoding::CVACoding() {}

CVACoding::~CVACoding() { close(); }

// The shift of the mask's lowest set bit, e.g. 4 for 0x30. An empty mask gives 8, so the shifted
// value masked with 0xFF becomes 0.
unsigned int CVACoding::_ctz(unsigned char mask) { return mask != 0 ? hmi_mask_shift(mask) : 8; }

unsigned char CVACoding::retrieveCodingValue(unsigned char byte, unsigned char mask) const
{
    return CCodingData::valueOf(byte, mask);
}

void CVACoding::addVACheckSum(unsigned int& crc, const unsigned char* data, unsigned int length)
{
    // Called with a running value that starts at 0xFFFFFFFF and is inverted once at the end of
    // load.
    crc = CHmiCRC32::update(crc, data, length);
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
    // The records point into the new blocks once loaded; the previous coding
    // is freed when the last query that still reads it is done.
    m_data.publish(load(source));
}

std::shared_ptr<CCodingData> CVACoding::load(IBinaryStreamSource* source)
{
    // The map is rebuilt from the static table on each load. The assertion checks that each value,
    // shifted into its mask and read back, gives itself again, so a value wider than its mask is
    // reported.
    m_mapFeatures.removeAll();
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        CODING_FEATURE& r = sCODING_FEATURES[x];
        m_mapFeatures.setAt(r.eVACodingFeature, &r);
        const unsigned char value = static_cast<unsigned char>((r.uByteValue << _ctz(r.uBitMask)) & 0xFF);
        HMI_ASSERT_AT(kSource, kFunction,
                      static_cast<bool>(retrieveCodingValue(value, sCODING_FEATURES[x].uBitMask) ==
                                        sCODING_FEATURES[x].uByteValue));
    }
    // A coding loaded again is verified afresh.
    m_verification.restart();
    std::shared_ptr<CCodingData> data(new (std::nothrow) CCodingData());
    if (data == nullptr) {
        HMI_ASSERT_TEXT_AT(kSource, kFunction, "pCoding->pData", nullptr);
        return data;
    }
    // Several features share one block. The first feature of a block reads it, and later ones
    // reuse its buffer and length, or the zero block if reading failed.
    bool aTried[CODING_BLOCK_COUNT] = {};
    unsigned int crc = 0xFFFFFFFF;
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        CODING_FEATURE* pCoding = &sCODING_FEATURES[x];
        if (ignoreVA(pCoding->eVACodingFeature)) {
            continue;
        }
        // Unsigned arithmetic makes a CAF id below CODING_CAF_FIRST wrap to a large k. The check
        // tests both bounds explicitly. Example: CODING_CAF_FIRST + 2 gives block 2.
        const unsigned int k = static_cast<unsigned int>(pCoding->nCafId) - CODING_CAF_FIRST;
        if (pCoding->nCafId < CODING_CAF_FIRST || k >= CODING_BLOCK_COUNT) {
            HMI_ASSERT_TEXT_AT(kSource, kFunction, "false", "coding feature %u has no coding block (CAF 0x%04X)",
                               static_cast<unsigned int>(pCoding->eVACodingFeature),
                               static_cast<unsigned int>(pCoding->nCafId));
            pCoding->pData = nullptr;
            pCoding->nDataLen = 0;
            continue;
        }
        if (aTried[k]) {
            pCoding->pData = data->m_aBlocks[k].get();
            pCoding->nDataLen = static_cast<unsigned short>(data->m_aLengths[k]);
            if (pCoding->pData == nullptr) {
                HMI_ASSERT_TEXT_AT(kSource, kFunction, "pCoding->pData", nullptr);
            }
            continue;
        }
        aTried[k] = true;
        const char* name = pCoding->pszFileName != nullptr ? pCoding->pszFileName : "";
        // Why the block was not read, with the check that failed; null: read.
        const char* expression = nullptr;
        const char* why = nullptr;
        unsigned int nFileSize = 0;
        IBinaryStream* stream = source->openBinaryStream(pCoding);
        if (stream == nullptr) {
            expression = "pStream != nullptr";
            why = "it cannot be opened";
        } else {
            nFileSize = stream->getCodingBlockSize();
            // Sizes of 0 and above 65535 are refused before any allocation.
            if (!(0 < nFileSize)) {
                expression = "0 < nFileSize";
                why = "it is empty";
            } else if (!(nFileSize <= 0xFFFF)) {
                // The record keeps 16 bits of length: refused instead of read
                // in part under a wrapped length.
                expression = "nFileSize <= 0xFFFF";
                why = "it is larger than 65535 bytes";
            } else {
                std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[nFileSize]());
                if (block == nullptr) {
                    expression = "pCoding->pData";
                    why = "no memory for it";
                } else if (!stream->readCodingBlock(block.get(), nFileSize)) {
                    expression = "readCodingBlock(pCoding->pData, pCoding->nDataLen)";
                    why = "it was not read completely";
                } else {
                    // Only blocks read completely enter the checksum, in the order the feature
                    // table first uses them.
                    addVACheckSum(crc, block.get(), nFileSize);
                    data->m_aBlocks[k] = std::move(block);
                    data->m_aLengths[k] = nFileSize;
                }
            }
            source->closeBinaryStream(stream);
        }
        if (why != nullptr) {
            // Any block not read makes the coding invalid; it reads as zeros
            // and does not count in the checksum.
            data->m_bValid = false;
            if (nFileSize != 0) {
                HMI_ASSERT_TEXT_AT(kSource, kFunction, expression,
                                   "coding block %s (CAF 0x%04X) not read: %s (size %u); it reads as zeros", name,
                                   static_cast<unsigned int>(pCoding->nCafId), why, nFileSize);
            } else {
                HMI_ASSERT_TEXT_AT(kSource, kFunction, expression,
                                   "coding block %s (CAF 0x%04X) not read: %s; it reads as zeros", name,
                                   static_cast<unsigned int>(pCoding->nCafId), why);
            }
            // The zero block is 1000 bytes. If even that cannot be allocated, the records get null
            // with length 0.
            data->m_aBlocks[k].reset(new (std::nothrow) unsigned char[kFallbackBlockSize]());
            data->m_aLengths[k] = data->m_aBlocks[k] != nullptr ? kFallbackBlockSize : 0;
            pCoding->pData = data->m_aBlocks[k].get();
            pCoding->nDataLen = static_cast<unsigned short>(data->m_aLengths[k]);
            if (pCoding->pData == nullptr) {
                HMI_ASSERT_TEXT_AT(kSource, kFunction, "pCoding->pData", nullptr);
            }
            continue;
        }
        pCoding->pData = data->m_aBlocks[k].get();
        pCoding->nDataLen = static_cast<unsigned short>(data->m_aLengths[k]);
        // Verification runs only on records whose block was read. A failure marks the coding
        // invalid but keeps its data.
        if (!m_verification.execute(pCoding)) {
            data->m_bValid = false;
        }
    }
    data->m_nVACheckSum = ~crc;
    return data;
}

// Drops the coding; the table holds no pointer into its blocks afterwards.
void CVACoding::close()
{
    // The record pointers into the current blocks are cleared while the snapshot still holds the
    // blocks, and only then is the coding dropped.
    const std::shared_ptr<const CCodingData> data = m_data.current();
    forget(data.get());
    m_data.publish(nullptr);
    m_mapFeatures.removeAll();
}

void CVACoding::forget(const CCodingData* data)
{
    if (data == nullptr) {
        return;
    }
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        CODING_FEATURE& r = sCODING_FEATURES[x];
        unsigned int length = 0;
        // Only records pointing at this coding's block for their CAF id are cleared.
        if (r.pData != nullptr && r.pData == data->block(r.nCafId, length)) {
            r.pData = nullptr;
            r.nDataLen = 0;
        }
    }
}

bool CVACoding::isValid() const
{
    TSnapshotCell<CCodingData>::CRead data(m_data);
    // With no coding loaded the answer is true.
    return data.get() == nullptr || data->isValid();
}

unsigned int CVACoding::getVACheckSum() const
{
    TSnapshotCell<CCodingData>::CRead data(m_data);
    // With no coding loaded the value is 0xFFFFFFFF.
    return data.get() != nullptr ? data->getVACheckSum() : 0xFFFFFFFF;
}

bool CVACoding::isCodingFeature(VACodingFeature eFeature) const
{
    TSnapshotCell<CCodingData>::CRead data(m_data);
    return data.get() != nullptr && data->isCodingFeature(eFeature);
}

bool CVACoding::getCodingVal(VACodingFeature eFeature, unsigned char& value)
{
    TSnapshotCell<CCodingData>::CRead data(m_data);
    return data.get() != nullptr && data->getCodingVal(eFeature, value);
}

bool CVACoding::getCodingVal(VACodingFeature eFeature, unsigned int& value)
{
    TSnapshotCell<CCodingData>::CRead data(m_data);
    return data.get() != nullptr && data->getCodingVal(eFeature, value);
}

bool CVACoding::getCodingDefaultVal(VACodingFeature eFeature, unsigned char& value)
{
    TSnapshotCell<CCodingData>::CRead data(m_data);
    return data.get() != nullptr && data->getCodingDefaultVal(eFeature, value);
}

const char* CVACoding::getCodingName(VACodingFeature eFeature)
{
    TSnapshotCell<CCodingData>::CRead data(m_data);
    return data.get() != nullptr ? data->getCodingName(eFeature) : nullptr;
}

// Needs no loaded coding. Matching records are appended to out without clearing it first.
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

// Among the records sharing the feature's name, sorted by feature number, the first one whose byte
// value equals value gives the name. Each byte of its text becomes one wide character from 0 to
// 255. Returns false when no coding is loaded, the feature is unknown or no value matches.
bool CVACoding::getCodingValName(VACodingFeature eFeature, unsigned char value, THmiString<unsigned short>& name)
{
    TSnapshotCell<CCodingData>::CRead data(m_data);
    const CODING_FEATURE* pfeature = data.get() != nullptr ? CCodingData::record(eFeature) : nullptr;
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
    TSnapshotCell<CCodingData>::CRead data(m_data);
    return data.get() != nullptr && data->getCodingCafId(bMatches, first, second);
}
