#include "CMxbBinaryStream.h"

#include "CodingFeature.h"
#include "SysetDefaults.h"
#include "SysetPageGetSh.h"
#include "SysetPageTypes.h"

#include "HmiAssert.h"

#include <cstring>

namespace {

struct SCafBlock {
    unsigned short nCafId;
    unsigned int nItem;
    unsigned int nLength;
};

const SCafBlock kBlocks[] = {
    {0x3000, 7, 150},  {0x3001, 5, 150},  {0x3002, 1, 150},  {0x3003, 13, 149}, {0x3004, 12, 50},
    {0x3005, 3, 150},  {0x3006, 9, 100},  {0x3007, 8, 50},   {0x3008, 6, 80},   {0x3009, 4, 76},
    {0x300A, 10, 50},  {0x300B, 15, 30},  {0x300C, 16, 80},  {0x300D, 17, 79},  {0x300E, 14, 5},
    {0x300F, 2, 8},    {0x3010, 11, 132},
};

// The service numbers are items of 51 bytes on the page and in the defaults.
const unsigned int kNumberItemLength = 51;
// The SDARS number itself has at most 36 characters.
const unsigned int kSdarsLength = 36;

} // namespace

bool CMxbBinaryStream::blockOfCaf(unsigned short cafId, unsigned int& item, unsigned int& length)
{
    for (const SCafBlock& b : kBlocks) {
        if (b.nCafId == cafId) {
            item = b.nItem;
            length = b.nLength;
            return true;
        }
    }
    return false;
}

bool CMxbBinaryStream::openCodingBlock(const CODING_FEATURE* feature)
{
    if (feature == nullptr) {
        return false;
    }
    m_nCafId = feature->nCafId;
    return true;
}

unsigned int CMxbBinaryStream::getCodingBlockSize() const
{
    unsigned int item = 0;
    unsigned int length = 0;
    if (!blockOfCaf(m_nCafId, item, length)) {
        printStrF("-> CMxbBinaryStream::getCodingBlockSize(0x%08X)\n", static_cast<unsigned int>(m_nCafId));
        return 0;
    }
    return length;
}

bool CMxbBinaryStream::readCodingBlock(void* buffer, unsigned int length)
{
    unsigned int item = 0;
    unsigned int blockLength = 0;
    if (!blockOfCaf(m_nCafId, item, blockLength)) {
        printStrF("-> CMxbBinaryStream::readCodingBlock(0x%08X)\n", static_cast<unsigned int>(m_nCafId));
        return false;
    }
    // A block the page delivers at another size, in another data version or
    // not at all is not read: the caller must not take the buffer for it.
    return getCodingFromSyset2(item, buffer, length);
}

bool CMxbBinaryStream::getCodingFromSyset2(unsigned int id, void* buffer, unsigned int length)
{
    return getCodingFromSyset2(id, buffer, length, m_nDataVersion);
}

bool CMxbBinaryStream::getCodingFromSyset2(unsigned int id, void* buffer, unsigned int length,
                                           unsigned short dataVersion)
{
    unsigned int size = 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    const int rc = SysetPageGetSh_getBuffer(id, dataVersion, out, length, &size);
    if (rc == SYSET_OK) {
        if (size != length) {
            HMI_ASSERT_TEXT("false", "SysetPageGetSh_getBuffer for id %u : size %d != len %d ", id,
                            static_cast<int>(size), static_cast<int>(length));
            return false;
        }
        return true;
    }
    if (rc == SYSET_NO_ITEM) {
        const unsigned char* pDefault = nullptr;
        unsigned int defaultSize = 0;
        const int drc = hxuSysetDefaults_getBuffer(id, &pDefault, &defaultSize);
        HMI_ASSERT_TEXT("false", "hxuSysetDefaults_getBuffer for id %u : len %d ", id, static_cast<int>(defaultSize));
        if (pDefault != nullptr && out != nullptr && defaultSize > 0) {
            memcpy(out, pDefault, defaultSize < length ? defaultSize : length);
        }
        if (drc == 1) {
            HMI_ASSERT_TEXT("false", "hxuSysetDefaults_getBuffer failed with INVALID_ID");
            return false;
        }
        if (drc != 0 || defaultSize == 0) {
            HMI_ASSERT_TEXT("false", "hxuSysetDefaults_getBuffer for id %u failed", id);
            return false;
        }
        return pDefault != nullptr && defaultSize == length;
    }
    // Ids are printed in hex: the service numbers' ids (0xF000400x) would
    // come out negative as signed numbers.
    HMI_ASSERT_TEXT("false", "SysetPageGetSh_getBuffer for id 0x%08X failed", id);
    return false;
}

void CMxbBinaryStream::readNumber(unsigned int id, unsigned int maxLength, THmiString<char>& number)
{
    number = THmiString<char>(static_cast<size_t>(kNumberItemLength), '\0');
    char* text = number.getBuffer(kNumberItemLength);
    getCodingFromSyset2(id, text, kNumberItemLength, m_nDataVersion);
    number.releaseBuffer(-1); // cut at the first NUL; without one all 51 stay
    if (number.getLength() > maxLength) {
        number.releaseBuffer(static_cast<long>(maxLength));
    }
}

void CMxbBinaryStream::getTelefonNumberEmergencyServices(THmiString<char>& number)
{
    readNumber(0xF0004001, kNumberItemLength, number);
}

void CMxbBinaryStream::getTelefonNumberLocalDealer(THmiString<char>& number)
{
    readNumber(0xF0004002, kNumberItemLength, number);
}

void CMxbBinaryStream::getTelefonNumberPasso(THmiString<char>& number)
{
    readNumber(0xF0004003, kNumberItemLength, number);
}

void CMxbBinaryStream::getTelefonNumberHotline(THmiString<char>& number)
{
    readNumber(0xF0004004, kNumberItemLength, number);
}

// The SDARS item is 51 bytes like the others; a read of 36 bytes would be
// refused as too small by the page. It is read whole and cut to the 36
// characters the number can have.
void CMxbBinaryStream::getTelefonNumberSDARS(THmiString<char>& number)
{
    readNumber(0xF0004005, kSdarsLength, number);
}
