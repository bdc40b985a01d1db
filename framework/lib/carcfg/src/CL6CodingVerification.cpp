/*
 * Checks coding data blocks against the coding feature table sCODING_FEATURES and reports values
 * and lengths that do not fit it. The constructor groups the table, minus features ignoreVA
 * rejects, into one block per run of equal nCafId. Each block has a CBInfo in m_CBInfos and an
 * entry list at the same position in m_VAEntryLists, and each entry covers a run of features at
 * one position. execute finds a block by nCafId, keeps a first copy of its data and appends length
 * or value errors to m_CodingErrors. printCoding, printCodingErrors and getCodingErrorsVTPage
 * report what was collected, and restart clears errors while keeping the grouping.
 */
#include "CL6CodingVerification.h"

#include "CodingFeature.h"

#include "HmiAssert.h"
#include "HmiBits.h"
#include "QTX_tracesite.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

QTX_SCOPE(HmiProc_L6CodingVerification_printCodingErrors, QTX_LVL_ERROR | QTX_LVL_WARNING);
QTX_SCOPE(HmiProc_L6CodingVerification_printCoding, QTX_LVL_ERROR | QTX_LVL_WARNING);

namespace {

// Reports keep the name of the module the verification has always had.
const char* const kSource = "framework/lib/carcfg/L6CodingVerification";

// Features share a position only when byte range, offset and mask all match; adjacent ones that do
// are folded into one entry whose count is the number of named values there.
bool samePosition(const CODING_FEATURE& a, const CODING_FEATURE& b)
{
    return a.nFirstByte == b.nFirstByte && a.nLastByte == b.nLastByte && a.nByteOffset == b.nByteOffset &&
           a.uBitMask == b.uBitMask;
}

const char* blockName(const CODING_FEATURE& r) { return r.pszFileName != nullptr ? r.pszFileName : ""; }

} // namespace

CL6CodingVerification::CL6CodingVerification() : m_VAEntryLists(10), m_CBInfos(10), m_CodingErrors(10)
{
    // previous skips ignored features, so ignored rows between rows of one block neither split it
    // nor break a run of equal positions.
    const CODING_FEATURE* previous = nullptr;
    THmiList<VAEntry*>* entries = nullptr;
    CBInfo* info = nullptr;
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        const CODING_FEATURE& r = sCODING_FEATURES[x];
        if (ignoreVA(r.eVACodingFeature)) {
            continue;
        }
        // Blocks follow runs in the table: a nCafId appearing again after another one opens a
        // second block, which execute never reaches because it stops at the first match.
        bool bNewBlock = previous == nullptr || previous->nCafId != r.nCafId;
        if (bNewBlock) {
            std::unique_ptr<CBInfo> newInfo(new (std::nothrow) CBInfo{x, 0xFFFF, 0, nullptr});
            std::unique_ptr<THmiList<VAEntry*>> newEntries(new (std::nothrow) THmiList<VAEntry*>(10));
            // On allocation failure everything built so far is freed and the lists stay empty, so
            // execute later finds no block and returns false.
            if (newInfo == nullptr || newEntries == nullptr) {
                HMI_ASSERT_TEXT_AT(kSource, __func__, "pCBInfo != nullptr", nullptr);
                cleanup();
                return;
            }
            info = newInfo.release();
            entries = newEntries.release();
            m_CBInfos.addTail(info);
            m_VAEntryLists.addTail(entries);
        }
        // A block's first feature always opens a new entry, even at the same position as the
        // previous block's last feature.
        if (!bNewBlock && samePosition(*previous, r)) {
            ++entries->getTail()->nCount;
        } else {
            VAEntry* entry = new (std::nothrow) VAEntry{1, x};
            if (entry == nullptr) {
                HMI_ASSERT_TEXT_AT(kSource, __func__, "pCBInfo != nullptr", nullptr);
                cleanup();
                return;
            }
            entries->addTail(entry);
            // The default length follows the latest new position, not the largest: positions
            // ending at byte 9 and then byte 4 leave it at 5.
            info->nDefaultLen = static_cast<unsigned short>(r.nLastByte + 1);
        }
        previous = &r;
    }
}

CL6CodingVerification::~CL6CodingVerification() { cleanup(); }

void CL6CodingVerification::cleanup()
{
    // The lists own what they point to (each block's entry list owns its entries).
    for (THmiList<VAEntry*>* entries : m_VAEntryLists) {
        entries->deleteAll();
    }
    m_VAEntryLists.deleteAll();
    m_CBInfos.deleteAll();
    m_CodingErrors.deleteAll();
}

// Keeps the grouping the constructor built, so execute can be run again for new data.
void CL6CodingVerification::restart()
{
    for (CBInfo* info : m_CBInfos) {
        info->dropCopy();
    }
    m_CodingErrors.deleteAll();
    m_strVTPage = THmiString<char>();
}

unsigned char CL6CodingVerification::retrieveCodingValue(unsigned char byte, unsigned char mask) const
{
    return static_cast<unsigned char>(hmi_mask_value(byte, mask));
}

bool CL6CodingVerification::execute(CODING_FEATURE* pCoding)
{
    if (!HMI_ASSERT_AT(kSource, __func__, pCoding != nullptr)) {
        return false;
    }
    THmiList<VAEntry*>* pVAEntryList = nullptr;
    CBInfo* pCBInfo = nullptr;
    // Both lists were filled in lockstep, so advancing them together pairs each entry list with
    // its CBInfo.
    HMI_POSITION posList = m_VAEntryLists.getHeadPosition();
    HMI_POSITION posInfo = m_CBInfos.getHeadPosition();
    bool bFound = false;
    while (posList != nullptr && posInfo != nullptr) {
        pVAEntryList = m_VAEntryLists.getNext(posList);
        pCBInfo = m_CBInfos.getNext(posInfo);
        if (!HMI_ASSERT_AT(kSource, __func__, pVAEntryList != nullptr)) {
            return false;
        }
        if (!HMI_ASSERT_AT(kSource, __func__, pCBInfo != nullptr)) {
            return false;
        }
        if (!pVAEntryList->isEmpty() &&
            sCODING_FEATURES[pVAEntryList->getHead()->nIndex].nCafId == pCoding->nCafId) {
            bFound = true;
            break;
        }
    }
    // An unknown nCafId returns false without recording an error, so it appears in no report.
    if (!bFound) {
        return false;
    }
    // Only the first execute for a block stores data; later calls keep that copy and length. A
    // null source is stored as zeros, and a failed allocation leaves pData null so a later call
    // tries again.
    if (pCBInfo->pData == nullptr) {
        if (!HMI_ASSERT_AT(kSource, __func__, pCoding->nDataLen != 0)) {
            return false;
        }
        unsigned char* pData = new (std::nothrow) unsigned char[pCoding->nDataLen];
        if (!HMI_ASSERT_AT(kSource, __func__, pData != nullptr)) {
        } else {
            if (pCoding->pData != nullptr) {
                memcpy(pData, pCoding->pData, pCoding->nDataLen);
            } else {
                memset(pData, 0, pCoding->nDataLen);
            }
            pCBInfo->pData = pData;
            pCBInfo->nDataLen = pCoding->nDataLen;
        }
    }
    // Data shorter than the default length records one length error and skips every value check.
    if (pCoding->nDataLen < pCBInfo->nDefaultLen) {
        CodingError* e = new (std::nothrow) CodingError();
        if (e != nullptr) {
            e->nType = eLengthError;
            e->nIndex = 0;
            e->nValue = 0;
            e->nDefaultLen = pCBInfo->nDefaultLen;
            e->nRealLen = pCoding->nDataLen;
            e->strFile = pCoding->pszFileName != nullptr ? pCoding->pszFileName : "";
            m_CodingErrors.addTail(e);
        }
        return false;
    }
    if (pCoding->pData == nullptr) {
        return false;
    }
    bool bOk = true;
    for (VAEntry* pEntry : *pVAEntryList) {
        if (!HMI_ASSERT_AT(kSource, __func__, pEntry != nullptr)) {
            return false;
        }
        const CODING_FEATURE& r = sCODING_FEATURES[pEntry->nIndex];
        // Entries whose bytes lie past the end of the data are skipped without an error.
        if (r.nLastByte >= pCoding->nDataLen || r.nByteOffset + r.nFirstByte >= pCoding->nDataLen) {
            continue;
        }
        // Only the first byte of a position is read and masked. Below, a whole-byte mask with
        // three named values, or mask 0xFF over bytes 2 to 3, is skipped; a single byte with mask
        // 0xFF and five named values is checked.
        const unsigned char value = retrieveCodingValue(pCoding->pData[r.nByteOffset + r.nFirstByte], r.uBitMask);
        // Raw values (whole bytes with few named values, or several bytes) are not checked.
        if (r.uBitMask == 0xFF && (pEntry->nCount < 4 || r.nLastByte != r.nFirstByte)) {
            continue;
        }
        bool bMatch = false;
        // The nCount features from nIndex on are this position's named values, adjacent because
        // only consecutive rows were folded; matching any one accepts the value.
        for (unsigned int i = 0; i < pEntry->nCount && !bMatch; ++i) {
            bMatch = sCODING_FEATURES[pEntry->nIndex + i].uByteValue == value;
        }
        // The loop goes on after a mismatch, so one call can add several value errors.
        if (!bMatch) {
            CodingError* e = new (std::nothrow) CodingError();
            if (e != nullptr) {
                e->nType = eValueError;
                e->nIndex = pEntry->nIndex;
                e->nValue = value;
                e->nDefaultLen = 0;
                e->nRealLen = 0;
                m_CodingErrors.addTail(e);
            }
            bOk = false;
        }
    }
    return bOk;
}

void CL6CodingVerification::printCodingErrors()
{
    QTX_USE(HmiProc_L6CodingVerification_printCodingErrors);
    for (const CodingError* e : m_CodingErrors) {
        // Value errors look up file and feature name by index; length errors carry the file name
        // stored when they were made.
        if (e->nType == eValueError) {
            const CODING_FEATURE& r = sCODING_FEATURES[e->nIndex];
            QTX_TRACE(HmiProc_L6CodingVerification_printCodingErrors,
                      "CODING FILE ERROR at: File: %s, Feature: %s, coded Value %d", blockName(r), r.pszName,
                      static_cast<int>(e->nValue));
        } else {
            QTX_TRACE(HmiProc_L6CodingVerification_printCodingErrors,
                      "CODING FILE LENGTH ERROR at: File: %s, default length: %d, real length: %d",
                      e->strFile.c_str(), static_cast<int>(e->nDefaultLen), static_cast<int>(e->nRealLen));
        }
    }
}

void CL6CodingVerification::printCoding()
{
    QTX_USE(HmiProc_L6CodingVerification_printCoding);
    // The headline names the file of the table's first feature, whether or not that feature was
    // ignored.
    QTX_TRACE(HmiProc_L6CodingVerification_printCoding, "CAF File: %s", blockName(sCODING_FEATURES[0]));
    for (const CBInfo* info : m_CBInfos) {
        const unsigned char* pData = info->pData;
        unsigned int nLen = info->nDataLen;
        QTX_TRACE(HmiProc_L6CodingVerification_printCoding, "CODING FILE: %s, block length: %d, pointer: 0x%p ",
                  blockName(sCODING_FEATURES[info->nFirstIndex]), static_cast<int>(nLen),
                  static_cast<const void*>(pData));
        // Fires for a block that never got data, with null pointer and zero length; that block is
        // then skipped.
        if (!HMI_ASSERT_AT(kSource, __func__, pData != nullptr || nLen != 0)) {
            continue;
        }
        if (pData == nullptr) {
            continue;
        }
        // The dump goes out in pieces of at most 240 bytes: 500 bytes give 240 and 240 marked
        // partial, then 20 marked complete.
        for (unsigned int off = 0; off < nLen; off += 240) {
            const unsigned int piece = nLen - off < 240 ? nLen - off : 240;
            QTX_HEX(HmiProc_L6CodingVerification_printCoding, pData + off, piece);
            QTX_TRACE(HmiProc_L6CodingVerification_printCoding, "%s",
                      off + piece < nLen ? "partial" : "complete");
        }
    }
    printCodingErrors();
}

THmiString<char>& CL6CodingVerification::getCodingErrorsVTPage()
{
    // The page is rebuilt into a member on each call, so the returned reference stays valid until
    // the next call or restart.
    m_strVTPage.makeEmpty();
    THmiString<char> piece;
    piece.format("%c%cHMI Coding Verification:%cFAILED\n\n", 13, 3, 1);
    m_strVTPage += piece;
    piece.format("%cBased on CAF:%c%s", 3, 7, blockName(sCODING_FEATURES[0]));
    m_strVTPage += piece;
    THmiString<char> current;
    for (const CodingError* e : m_CodingErrors) {
        THmiString<char> name(e->nType == eValueError ? blockName(sCODING_FEATURES[e->nIndex]) : e->strFile.c_str());
        // Consecutive errors of one block share a heading and are joined by commas; a block whose
        // errors are not adjacent gets a second heading.
        if (name == current) {
            m_strVTPage += ", ";
        } else {
            piece.format("\n\n%cCoding Block:%c%s\n", 3, 7, name.c_str());
            m_strVTPage += piece;
            current = name;
        }
        if (e->nType == eValueError) {
            piece.format("%s(%d)", sCODING_FEATURES[e->nIndex].pszName, static_cast<int>(e->nValue));
        } else {
            piece.format("def:(%d) real:(%d)", static_cast<int>(e->nDefaultLen), static_cast<int>(e->nRealLen));
        }
        // Each error's text is added in lower case.
        m_strVTPage += piece.makeLower();
    }
    return m_strVTPage;
}
