/*
 * Keeps the registry records in a tree and persists them to one of two alternating files, base.0
 * and base.1, with the base file read only when neither copy loads. Next to the tree it holds the
 * serialised file in m_file and one piece per record (offset, length, CRC, combine operator). A
 * flush therefore patches only keys that store marked dirty and gets the file CRC by combining
 * piece CRCs instead of rehashing every byte. open loads the readable copy with the higher session
 * and wipes the records when the build version differs. flush writes session + 1 to the current
 * path and switches to the other copy. close flushes, then frees everything.
 */
#include "CHmiFlashFS.h"

#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiCRC32.h"
#include "CHmiCachedFileStream.h"
#include "COSFile.h"
#include "HmiAssert.h"
#include "HmiByteOrder.h"
#include "HmiStreamIO.h"
#include "QTX_tracesite.h"


#include <algorithm>
#include <cstring>
#include <new>
#include <string>

// Trace scope for this file, enabled for the error and warning levels.
QTX_SCOPE(CfgVault_CHmiFlashFS, QTX_LVL_ERROR | QTX_LVL_WARNING);

namespace {
// Layout of a store file as the store writes it (method 0, stored):
//   0  u32 CRC-32 of everything after it
//   4  u8  container method (0)
//   5  u32 length of the record section
//   9  the records: u16 key, u32 n, n bytes; ascending keys
//   .. u32 session
const unsigned int kCrcBytes = 4;
const unsigned int kHeadBytes = 5;            // method byte and section length
const unsigned int kRecordsAt = kCrcBytes + kHeadBytes;
const unsigned int kRecordHeader = 6;         // key and length field
const unsigned int kSessionBytes = 4;
} // namespace

CHmiFlashFS::CHmiFlashFS() : m_nSession(1), m_bOpen(false), m_iVersion(-1), m_nBuildVersion(0)
{
    // Default construction asserts: without a base path there are no file names to read or write.
    HMI_ASSERT(false);
}

CHmiFlashFS::CHmiFlashFS(const char* basePath, unsigned int buildVersion)
    : m_nSession(1), m_bOpen(false), m_iVersion(-1), m_nBuildVersion(buildVersion)
{
    // Index 0 is the base file, 1 is copy 0 at base.0 and 2 is copy 1 at base.1. getPath maps
    // versions -1, 0 and 1 onto them.
    m_strPaths[0] = basePath;
    m_strPaths[1] = m_strPaths[0] + ".0";
    m_strPaths[2] = m_strPaths[0] + ".1";
}

CHmiFlashFS::~CHmiFlashFS()
{
    close();
}

const char* CHmiFlashFS::getPath(int iVersion) const
{
    // Any other version gives nullptr, which readFile reports as a missing file.
    if (iVersion < -1 || iVersion > 1) {
        return nullptr;
    }
    return m_strPaths[iVersion + 1].c_str();
}

void CHmiFlashFS::cleanUp()
{
    // Unlike dropFile, this also empties the tree and returns vector capacity.
    m_tree.removeAll();
    dropFile();
    m_file.shrink_to_fit();
    m_pieces.shrink_to_fit();
    m_dirty.shrink_to_fit();
}

// Forgets the serialised file but keeps capacity. With m_bFileBuilt false the next updateFile
// rebuilds it whole, and with m_bFileOnMedium false the next flush writes.
void CHmiFlashFS::dropFile()
{
    m_file.clear();
    m_pieces.clear();
    m_dirty.clear();
    m_bFileBuilt = false;
    m_bFileOnMedium = false;
}

bool CHmiFlashFS::buildFile()
{
    dropFile();
    try {
        std::vector<unsigned short> keys;
        m_tree.getKeys(keys);
        // A first pass sums the sizes so that content too large for the 32-bit length fields is
        // refused and m_file is reserved once. Example: records of 10 and 3 bytes give 9 + 4 + 16
        // + 9 = 38 bytes.
        size_t total = kRecordsAt + kSessionBytes;
        for (unsigned short key : keys) {
            const void* pData = nullptr;
            unsigned int n = 0;
            m_tree.getRecord(key, pData, n);
            total += kRecordHeader + n;
        }
        if (total > 0xFFFFFFFFu) {
            return false;
        }
        m_file.reserve(total);
        m_pieces.reserve(keys.size());
        // Nine zero bytes for CRC, method 0 and section length; placeRecord fills in the length.
        m_file.assign(kRecordsAt, 0);
        for (unsigned short key : keys) {
            const void* pData = nullptr;
            unsigned int n = 0;
            m_tree.getRecord(key, pData, n);
            // Appending at m_pieces.size() keeps the order getKeys returns. The lower_bound in
            // updateFile needs that order to be ascending.
            placeRecord(m_pieces.size(), key, true, pData, n);
        }
        // The session field comes last and stays zero until flush writes it.
        m_file.resize(m_file.size() + kSessionBytes, 0);
    } catch (const std::bad_alloc&) {
        dropFile();
        return false;
    }
    m_bFileBuilt = true;
    return true;
}

// Inserts, replaces or removes the record of nKey at piece index at and shifts the bytes and
// offsets behind it, so m_file and m_pieces stay in step. Example: key 1 sits at offset 9 with
// length 10 and key 3 at offset 19 with length 8. Adding key 2 with 4 bytes at index 1 inserts 10
// bytes at 19, moves key 3 to 29 and inserts the new piece at index 1.
void CHmiFlashFS::placeRecord(size_t at, unsigned short nKey, bool bHas, const void* pData, unsigned int nLength)
{
    const bool bExists = at < m_pieces.size() && m_pieces[at].nKey == nKey;
    // Without a piece here the record goes in front of the next one, or in
    // front of the session (the session is not there yet while building).
    const size_t offset = bExists ? m_pieces[at].nOffset
                          : at < m_pieces.size() ? m_pieces[at].nOffset
                          : m_bFileBuilt         ? m_file.size() - kSessionBytes
                                                 : m_file.size();
    const size_t oldLength = bExists ? m_pieces[at].nLength : 0;
    // Piece lengths include the 6-byte header. A removal (bHas false) shrinks the record to
    // nothing.
    const size_t newLength = bHas ? kRecordHeader + nLength : 0;
    if (newLength > oldLength) {
        m_file.insert(m_file.begin() + static_cast<long>(offset + oldLength), newLength - oldLength, 0);
    } else if (newLength < oldLength) {
        m_file.erase(m_file.begin() + static_cast<long>(offset + newLength),
                     m_file.begin() + static_cast<long>(offset + oldLength));
    }
    if (newLength != oldLength) {
        // Only pieces behind the record move. For an insertion, the piece now at index at is the
        // one that follows it.
        for (size_t i = bExists ? at + 1 : at; i < m_pieces.size(); ++i) {
            m_pieces[i].nOffset = static_cast<unsigned int>(m_pieces[i].nOffset + newLength - oldLength);
        }
    }
    if (!bHas) {
        if (bExists) {
            m_pieces.erase(m_pieces.begin() + static_cast<long>(at));
        }
    } else {
        unsigned char* p = m_file.data() + offset;
        hmi_put_be16(p, nKey);
        hmi_put_be32(p + 2, nLength);
        if (nLength > 0) {
            std::memcpy(p + kRecordHeader, pData, nLength);
        }
        SPiece piece;
        piece.nKey = nKey;
        piece.nOffset = static_cast<unsigned int>(offset);
        piece.nLength = static_cast<unsigned int>(newLength);
        // Each piece keeps its own CRC so that fileCrc never rehashes unchanged records.
        piece.nCrc = CHmiCRC32::calculate(p, piece.nLength);
        // The combine operator depends only on the length, so it is reused when the length stays
        // the same.
        piece.nOp = bExists && oldLength == newLength ? m_pieces[at].nOp : CHmiCRC32::combineOperator(piece.nLength);
        if (bExists) {
            m_pieces[at] = piece;
        } else {
            m_pieces.insert(m_pieces.begin() + static_cast<long>(at), piece);
        }
    }
    // The section length, counted without the session field.
    const size_t end = m_bFileBuilt ? m_file.size() - kSessionBytes : m_file.size();
    // Offset 5 is just behind the method byte.
    hmi_put_be32(m_file.data() + kCrcBytes + 1, static_cast<uint32_t>(end - kRecordsAt));
}

bool CHmiFlashFS::updateFile(bool& bChanged)
{
    // Without a built file the whole file is rebuilt and counted as a change. Otherwise only dirty
    // keys are patched, and bChanged turns true when any record's bytes differ.
    if (!m_bFileBuilt) {
        bChanged = true;
        return buildFile();
    }
    bChanged = false;
    // Sorting and removing duplicates patches a key stored several times only once, in ascending
    // order.
    std::sort(m_dirty.begin(), m_dirty.end());
    m_dirty.erase(std::unique(m_dirty.begin(), m_dirty.end()), m_dirty.end());
    try {
        for (unsigned short key : m_dirty) {
            auto it = std::lower_bound(m_pieces.begin(), m_pieces.end(), key,
                                       [](const SPiece& piece, unsigned short k) { return piece.nKey < k; });
            const size_t at = static_cast<size_t>(it - m_pieces.begin());
            const bool bExists = it != m_pieces.end() && it->nKey == key;
            const void* pData = nullptr;
            unsigned int n = 0;
            const bool bHas = m_tree.getRecord(key, pData, n);
            // Skips a key that is absent from both tree and file, or present in both with equal
            // length and bytes.
            if (bExists == bHas &&
                (!bHas || (it->nLength == kRecordHeader + n &&
                           (n == 0 || std::memcmp(m_file.data() + it->nOffset + kRecordHeader, pData, n) == 0)))) {
                continue; // stored back as it was
            }
            placeRecord(at, key, bHas, pData, n);
            bChanged = true;
        }
    } catch (const std::bad_alloc&) {
        // m_file may be half patched: rebuilt at the next flush.
        dropFile();
        return false;
    }
    // The dirty list is cleared only after every patch went through.
    m_dirty.clear();
    return true;
}

// The pieces lie back to back between the head and the session. Combining head, pieces and session
// in that order covers bytes 4 to the end, the range readFile checks.
unsigned int CHmiFlashFS::fileCrc() const
{
    // Computed once, since the session field is always four bytes.
    static const unsigned int s_sessionOp = CHmiCRC32::combineOperator(kSessionBytes);
    const unsigned char* p = m_file.data();
    unsigned int crc = CHmiCRC32::calculate(p + kCrcBytes, kHeadBytes);
    for (const SPiece& piece : m_pieces) {
        crc = CHmiCRC32::combine(crc, piece.nCrc, piece.nOp);
    }
    const unsigned int session = CHmiCRC32::calculate(p + m_file.size() - kSessionBytes, kSessionBytes);
    return CHmiCRC32::combine(crc, session, s_sessionOp);
}

// Reads one store file into image and reports the outcome both in info.eResult and as the return
// value. The first four bytes are the stored CRC. The rest is read in 128-byte chunks into
// container and must match that CRC. container then yields the payload: its last four bytes are
// the session, the bytes before them the image.
CHmiFlashFS::EReadResult CHmiFlashFS::readFile(const char* path, SFileInfo& info, CHmiBufferStream& image)
{
    // Every field is reset, so a failure carries no values over from an earlier read.
    info = SFileInfo();
    image.reset();
    CHmiCachedFileStream file(4, 1024);
    if (path == nullptr || !COSFile::exist(path) || !file.open(path, COSFile::eReadOnly)) {
        return info.eResult = eReadMissing;
    }
    info.nFileSize = file.getSize();
    if (!readUInt32(&file, info.nStoredCrc)) {
        return info.eResult = eReadShort;
    }
    CHmiRegStream container;
    unsigned char piece[128];
    for (;;) {
        int n = file.read(piece, sizeof piece);
        // A read error counts as a missing file, not a short one.
        if (n < 0) {
            return info.eResult = eReadMissing;
        }
        if (n == 0) {
            break;
        }
        if (container.write(piece, static_cast<unsigned int>(n)) != n) {
            return info.eResult = eReadMissing;
        }
    }
    info.nComputedCrc = CHmiCRC32::calculate(container.getData(), container.getLength());
    if (info.nComputedCrc != info.nStoredCrc) {
        return info.eResult = eReadBadCrc;
    }
    if (container.getLength() > 0) {
        info.nMethod = container.getData()[0];
    }
    CHmiBufferStream payload;
    if (!container.uncompressTo(&payload) || payload.getLength() < 4) {
        return info.eResult = eReadBadData;
    }
    // The payload holds at least the session, so nImage may be 0.
    unsigned int nImage = payload.getLength() - 4;
    CHmiBufferStreamRO tail(payload.getData() + nImage, 4);
    if (!readUInt32(&tail, info.nSession)) {
        return info.eResult = eReadBadData;
    }
    if (nImage > 0 && image.write(payload.getData(), nImage) != static_cast<int>(nImage)) {
        image.reset();
        return info.eResult = eReadBadData;
    }
    // A copy whose image does not load is as unusable as one with a wrong
    // CRC: taking it would leave the store empty and get the other, good
    // copy overwritten by the next flush.
    image.rewind();
    CHmiAvlTree check;
    if (!check.loadData(&image)) {
        image.reset();
        return info.eResult = eReadBadImage;
    }
    // Rewound so that the caller reads the image from its start.
    image.rewind();
    return info.eResult = eReadOk;
}

// On success returns the session of the copy read. A failure leaves out empty and is logged by
// kind, except for short files and bad data.
bool CHmiFlashFS::doOpen(unsigned int& session, const char* path, CHmiBufferStream& out)
{
    SFileInfo info;
    switch (readFile(path, info, out)) {
    case eReadOk:
        session = info.nSession;
        QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS::doOpen Succeeded opening and reading file <%s>, nSession=%d",
                  path, static_cast<int>(session));
        return true;
    case eReadMissing:
        QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS::doOpen Could not open/find file <%s>",
                  path != nullptr ? path : "");
        break;
    case eReadBadCrc:
        QTX_ERROR(CfgVault_CHmiFlashFS, "CHmiFlashFS::doOpen Failed to calculate CRC32, compr.getLength=%d",
                  static_cast<int>(info.nFileSize - 4));
        break;
    case eReadBadImage:
        QTX_ERROR(CfgVault_CHmiFlashFS, "CHmiFlashFS::doOpen the registry image of <%s> does not load", path);
        break;
    case eReadShort:
    case eReadBadData:
        break;
    }
    out.reset();
    return false;
}

// Chooses the copy to load and the version the next flush writes, which is never the numbered copy
// taken. Example: A at session 7 and B at session 9 give 1 with next 0; equal sessions take A with
// next 1. Only the base readable gives -1 with next 0, and nothing readable gives -2 with next -1,
// so the first flush writes the base file.
int CHmiFlashFS::selectCopy(bool bReadA, unsigned int sessionA, bool bReadB, unsigned int sessionB, bool bReadBase,
                            int& nextVersion)
{
    if (bReadA) {
        if (bReadB && sessionA < sessionB) {
            nextVersion = 0;
            return 1;
        }
        nextVersion = 1;
        return 0;
    }
    if (bReadB) {
        nextVersion = 0;
        return 1;
    }
    if (bReadBase) {
        nextVersion = 0;
        return -1;
    }
    nextVersion = -1;
    return -2;
}

bool CHmiFlashFS::open(bool bDelete)
{
    if (m_bOpen) {
        // A second open keeps the loaded state and reads nothing.
        return true;
    }
    cleanUp();
    // Removes all three files and starts with an empty tree. The directory is synced only when a
    // file was removed, and the first flush writes the base file.
    if (bDelete) {
        bool bRemoved = false;
        for (int i = -1; i <= 1; ++i) {
            bRemoved = deleteFile(getPath(i)) || bRemoved;
        }
        if (bRemoved) {
            COSFile::syncDirectoryOf(getPath(-1));
        }
        m_iVersion = -1;
    } else {
        CHmiBufferStream dataA;
        CHmiBufferStream dataB;
        CHmiBufferStream dataBase;
        unsigned int sessionA = 0;
        unsigned int sessionB = 0;
        unsigned int sessionBase = 0;
        bool bReadA = doOpen(sessionA, getPath(0), dataA);
        bool bReadB = doOpen(sessionB, getPath(1), dataB);
        // The base file counts only when neither numbered copy reads.
        bool bReadBase = !bReadA && !bReadB && doOpen(sessionBase, getPath(-1), dataBase);
        int taken = selectCopy(bReadA, sessionA, bReadB, sessionB, bReadBase, m_iVersion);
        CHmiBufferStream* pTaken = nullptr;
        if (taken == 0) {
            pTaken = &dataA;
            m_nSession = sessionA;
        } else if (taken == 1) {
            pTaken = &dataB;
            m_nSession = sessionB;
        } else if (taken == -1) {
            pTaken = &dataBase;
            m_nSession = sessionBase;
        }
        if (pTaken != nullptr) {
            pTaken->rewind();
            // The image was checked when the file was read.
            HMI_ASSERT(m_tree.loadData(pTaken));
            unsigned int stored = 0;
            const void* pVersion = nullptr;
            unsigned int nVersion = 0;
            // A missing or wrongly sized version record counts as stored version 0.
            if (m_tree.getRecord(BUILD_VERSION_KEY, pVersion, nVersion) && nVersion == sizeof stored) {
                std::memcpy(&stored, pVersion, sizeof stored);
            }
            if (stored != m_nBuildVersion) {
                QTX_TRACE(CfgVault_CHmiFlashFS, "Cleanup registry: stored_version(%d) != build_version(%d)",
                          static_cast<int>(stored), static_cast<int>(m_nBuildVersion));
                // Discards every record except the new version. The image then differs from the
                // file, so the next flush writes.
                m_tree.removeAll();
                m_tree.setRecord(BUILD_VERSION_KEY, &m_nBuildVersion, sizeof m_nBuildVersion);
            }
            // The next ordinary flush writes only when the records differ
            // from the image of the copy taken.
            if (buildFile()) {
                // The section-length field and the records, the part readFile returns as image:
                // the file size minus CRC, method byte and session.
                const unsigned int nImage = static_cast<unsigned int>(m_file.size() - kCrcBytes - 1 - kSessionBytes);
                m_bFileOnMedium = pTaken->getLength() == nImage &&
                                  std::memcmp(pTaken->getData(), m_file.data() + kCrcBytes + 1, nImage) == 0;
            }
        }
    }
    m_bOpen = true;
    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS::doOpen (m_iVersion, m_nSession)=(%d, %d)", m_iVersion,
              static_cast<int>(m_nSession));
    return true;
}

void CHmiFlashFS::close()
{
    if (!m_bOpen) {
        return;
    }
    // An ordinary flush whose result is ignored: the state is cleared either way.
    flush(false);
    m_bOpen = false;
    cleanUp();
}

bool CHmiFlashFS::load(unsigned short key, IHmiStream* pOut)
{
    if (!HMI_ASSERT(m_bOpen)) {
        return false;
    }
    return m_tree.getRecord(key, pOut);
}

bool CHmiFlashFS::store(unsigned short key, const void* pData, unsigned int nLength)
{
    if (!HMI_ASSERT(m_bOpen)) {
        return false;
    }
    const void* pOld = nullptr;
    unsigned int nOld = 0;
    // Identical bytes return early without marking the key dirty, so storing an unchanged record
    // causes no write.
    if (m_tree.getRecord(key, pOld, nOld) && nOld == nLength &&
        (nLength == 0 || (pData != nullptr && std::memcmp(pOld, pData, nLength) == 0))) {
        return true; // the same bytes again
    }
    if (!m_tree.setRecord(key, pData, nLength)) {
        return false;
    }
    // Dirty keys are tracked only against a built file; without one the next flush builds from the
    // whole tree.
    if (m_bFileBuilt) {
        try {
            m_dirty.push_back(key);
        } catch (const std::bad_alloc&) {
            dropFile(); // rebuilt whole at the next flush
        }
    }
    return true;
}

bool CHmiFlashFS::flush(bool bForce)
{
    // A store that was never opened holds nothing (store refuses while it is
    // closed): an ordinary flush has nothing to write and succeeds, so a
    // session in which nobody used the registry ends without a report. Only a
    // forced flush, which must write a file, is misuse here.
    if (!m_bOpen && !bForce) {
        return true;
    }
    if (!HMI_ASSERT(m_bOpen)) {
        return false;
    }
    // Stored on every flush. When the version is unchanged, store returns early and marks nothing
    // dirty.
    if (!store(BUILD_VERSION_KEY, &m_nBuildVersion, sizeof m_nBuildVersion)) {
        QTX_ERROR(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush could not serialise the registry");
        return false;
    }
    bool bChanged = false;
    if (!updateFile(bChanged)) {
        QTX_ERROR(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush could not serialise the registry");
        return false;
    }
    // An ordinary flush writes nothing when no record changed and the medium already holds this
    // image; a forced one always writes.
    if (!bForce && !bChanged && m_bFileOnMedium) {
        return true;
    }
    unsigned int session = m_nSession + 1;
    // The session goes in first because the CRC at offset 0 covers it along with every other byte
    // after the CRC.
    hmi_put_be32(m_file.data() + m_file.size() - kSessionBytes, session);
    hmi_put_be32(m_file.data(), fileCrc());
    const char* path = getPath(m_iVersion);
    if (!writeFile(path, session)) {
        // m_iVersion and the session stay: the next flush writes this file
        // again, and the other copy still holds the last good state. Changed
        // records are written by the next flush even if they are stored back
        // to what the medium holds (one write more than needed, never less).
        m_bFileOnMedium = m_bFileOnMedium && !bChanged;
        return false;
    }
    // Session and version advance only after the write succeeded.
    m_bFileOnMedium = true;
    m_nSession = session;
    // -1 and 1 become 0, 0 becomes 1, so each later write goes to the numbered copy not written
    // last.
    m_iVersion = 1 - m_iVersion * m_iVersion;
    return true;
}

// Writes m_file to path, then syncs and closes it. Returns false on a short write, failed sync or
// failed close.
bool CHmiFlashFS::writeFile(const char* path, unsigned int session)
{
    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS opening file '%s'", path);
    // Checked before open creates the file, because a new file's directory entry needs its own
    // sync.
    bool bCreated = !COSFile::exist(path);
    COSFile file;
    if (!file.open(path, COSFile::eCreateWrite | COSFile::ePrivate)) {
        QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush (path)=(<%s>)", path);
        HMI_ASSERT(false);
        return false;
    }
    // The whole file in one write.
    const int nTotal = static_cast<int>(m_file.size());
    const int n = file.write(m_file.data(), static_cast<unsigned int>(m_file.size()));
    // A negative result from write counts as zero bytes written.
    const int nWritten = n > 0 ? n : 0;
    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS wrote %d bytes of %d bytes for session=%d", nWritten, nTotal,
              static_cast<int>(session));
    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS closing file");
    // Sync and close are both attempted even after a short write, so the file is always closed.
    bool bSynced = file.sync();
    bool bClosed = file.close();
    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS closed file");
    if (nWritten != nTotal || !bSynced || !bClosed) {
        QTX_ERROR(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush writing <%s> failed (written %d of %d, synced %d)", path,
                  nWritten, nTotal, bSynced ? 1 : 0);
        return false;
    }
    // A failed directory sync only warns; the contents were already synced, and the call still
    // succeeds.
    if (bCreated && !COSFile::syncDirectoryOf(path)) {
        QTX_WARNING(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush could not sync the folder of <%s>", path);
    }
    return true;
}
