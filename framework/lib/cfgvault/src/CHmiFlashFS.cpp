#include "CHmiFlashFS.h"

#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiCRC32.h"
#include "CHmiCachedFileStream.h"
#include "COSFile.h"
#include "HmiAssert.h"
#include "HmiStreamIO.h"
#include "QTX_tracesite.h"

#include <cstring>
#include <string>

QTX_SCOPE(CfgVault_CHmiFlashFS, QTX_LVL_ERROR | QTX_LVL_WARNING);

CHmiFlashFS::CHmiFlashFS() : m_nSession(1), m_bOpen(false), m_iVersion(-1), m_nBuildVersion(0)
{
    HMI_ASSERT(false);
}

CHmiFlashFS::CHmiFlashFS(const char* basePath, unsigned int buildVersion)
    : m_nSession(1), m_bOpen(false), m_iVersion(-1), m_nBuildVersion(buildVersion)
{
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
    if (iVersion < -1 || iVersion > 1) {
        return nullptr;
    }
    return m_strPaths[iVersion + 1].c_str();
}

void CHmiFlashFS::cleanUp()
{
    m_tree.removeAll();
    m_lastImage.clear();
    m_flushImage.clear();
    m_flushContainer.clear();
}

CHmiFlashFS::EReadResult CHmiFlashFS::readFile(const char* path, SFileInfo& info, CHmiBufferStream& image)
{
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
    image.rewind();
    return info.eResult = eReadOk;
}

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
        return true;
    }
    cleanUp();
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
            static_cast<CHmiBufferStream&>(m_lastImage) = *pTaken;
            m_lastImage.rewind();
            pTaken->rewind();
            // The image was checked when the file was read.
            HMI_ASSERT(m_tree.loadData(pTaken));
            unsigned int stored = 0;
            const void* pVersion = nullptr;
            unsigned int nVersion = 0;
            if (m_tree.getRecord(BUILD_VERSION_KEY, pVersion, nVersion) && nVersion == sizeof stored) {
                std::memcpy(&stored, pVersion, sizeof stored);
            }
            if (stored != m_nBuildVersion) {
                QTX_TRACE(CfgVault_CHmiFlashFS, "Cleanup registry: stored_version(%d) != build_version(%d)",
                          static_cast<int>(stored), static_cast<int>(m_nBuildVersion));
                m_tree.removeAll();
                m_tree.setRecord(BUILD_VERSION_KEY, &m_nBuildVersion, sizeof m_nBuildVersion);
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
    return m_tree.setRecord(key, pData, nLength);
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
    m_tree.setRecord(BUILD_VERSION_KEY, &m_nBuildVersion, sizeof m_nBuildVersion);
    // Scratch buffers live on between flushes, so a flush reuses their memory.
    CHmiBufferStream& image = m_flushImage;
    image.reset();
    if (!m_tree.storeData(&image)) {
        QTX_ERROR(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush could not serialise the registry");
        return false;
    }
    if (!bForce && image == m_lastImage) {
        return true;
    }
    unsigned int nImage = image.getLength();
    unsigned int session = m_nSession + 1;
    if (!writeUInt32(&image, session)) {
        return false;
    }
    const char* path = getPath(m_iVersion);
    if (!writeFile(path, image, session)) {
        // m_iVersion and m_lastImage stay: the next flush writes this file
        // again, and the other copy still holds the last good state.
        return false;
    }
    image.getBufferSetSize(nImage);
    static_cast<CHmiBufferStream&>(m_lastImage) = image;
    m_nSession = session;
    m_iVersion = 1 - m_iVersion * m_iVersion;
    return true;
}

bool CHmiFlashFS::writeFile(const char* path, const CHmiBufferStream& payload, unsigned int session)
{
    CHmiRegStream& container = m_flushContainer;
    if (!container.compressFrom(payload.getData(), payload.getLength(), true)) {
        return false;
    }
    // The CRC in the same byte order as every other number of the file.
    CHmiBufferStream head;
    if (!writeUInt32(&head, CHmiCRC32::calculate(container.getData(), container.getLength()))) {
        return false;
    }

    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS opening file '%s'", path);
    bool bCreated = !COSFile::exist(path);
    COSFile file;
    if (!file.open(path, COSFile::eCreateWrite | COSFile::ePrivate)) {
        QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush (path)=(<%s>)", path);
        HMI_ASSERT(false);
        return false;
    }
    int nWritten = 0;
    int n = file.write(head.getData(), head.getLength());
    if (n > 0) {
        nWritten += n;
        n = file.write(container.getData(), container.getLength());
        if (n > 0) {
            nWritten += n;
        }
    }
    int nTotal = static_cast<int>(container.getLength() + head.getLength());
    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS wrote %d bytes of %d bytes for session=%d", nWritten, nTotal,
              static_cast<int>(session));
    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS closing file");
    bool bSynced = file.sync();
    bool bClosed = file.close();
    QTX_TRACE(CfgVault_CHmiFlashFS, "CHmiFlashFS closed file");
    if (nWritten != nTotal || !bSynced || !bClosed) {
        QTX_ERROR(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush writing <%s> failed (written %d of %d, synced %d)", path,
                  nWritten, nTotal, bSynced ? 1 : 0);
        return false;
    }
    if (bCreated && !COSFile::syncDirectoryOf(path)) {
        QTX_WARNING(CfgVault_CHmiFlashFS, "CHmiFlashFS::flush could not sync the folder of <%s>", path);
    }
    return true;
}
