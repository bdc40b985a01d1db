#include "CCfgVault.h"

#include "CHmiBufferStreamRO.h"
#include "CHmiFlashFS.h"
#include "CHmiRegCode.h"
#include "CHmiSingleLock.h"
#include "HmiAssert.h"
#include "HmiStreamIO.h"
#include "QTX_tracesite.h"

#include <vector>

QTX_SCOPE(CfgVault_CCfgVault, QTX_LVL_ERROR | QTX_LVL_WARNING);

CCfgVault::CCfgVault(unsigned int buildVersion, const char* name, const char* /*directory*/, const char* storePath,
                     unsigned int /*reserved*/)
    : m_nMaxApp(255), m_strName(name), m_nLastHandle(1)
{
    if (storePath != nullptr) {
        THmiString<char> basePath(storePath);
        basePath = basePath + ".ffs";
        m_pKeyFS.reset(new CHmiFlashFS(basePath.c_str(), buildVersion));
    }
}

CCfgVault::~CCfgVault()
{
    regShutdown();
}

void CCfgVault::onWriteVal(unsigned short /*app*/, unsigned short /*code*/, bool /*bFlag*/, const void* /*pData*/,
                           unsigned int /*nLength*/)
{
}

void CCfgVault::onAccessChanged()
{
}

unsigned short CCfgVault::appID2RegKeyIndex(unsigned short appID)
{
    if (appID == 253) {
        return static_cast<unsigned short>(m_nMaxApp - 2);
    }
    if (appID == 254) {
        return static_cast<unsigned short>(m_nMaxApp - 1);
    }
    if (appID < m_nMaxApp) {
        return appID;
    }
    HMI_ASSERT_TEXT("(!uRes && m_nMaxApp>uRes)", nullptr);
    return static_cast<unsigned short>(m_nMaxApp - 1);
}

void CCfgVault::dropHandles()
{
    m_handles.removeAll();
}

SRegHandle* CCfgVault::getAccess(unsigned int handle)
{
    CHmiSingleLock lock(m_mutex);
    for (SRegHandle& h : m_handles) {
        if (h.iHandle == handle) {
            return &h;
        }
    }
    return nullptr;
}

SRegHandle* CCfgVault::findWriter(unsigned short nApp)
{
    for (SRegHandle& h : m_handles) {
        if (h.nApp == nApp && h.bWrite) {
            return &h;
        }
    }
    return nullptr;
}

SRegHandle* CCfgVault::getWAccess(unsigned short appID)
{
    CHmiSingleLock lock(m_mutex);
    return findWriter(appID2RegKeyIndex(appID));
}

bool CCfgVault::regInit(bool bDelete)
{
    CHmiSingleLock lock(m_mutex);
    if (m_pEntries != nullptr || m_pKeyFS == nullptr) {
        return true;
    }
    dropHandles();
    m_pEntries.reset(new CRegEntry[m_nMaxApp]);
    bool bEpromOpen = m_pKeyFS->open(bDelete);
    if (!HMI_ASSERT(bEpromOpen)) {
        return true;
    }
    for (unsigned short j = 0; j < m_nMaxApp; ++j) {
        CHmiBufferStream record;
        if (!m_pKeyFS->load(j, &record)) {
            continue;
        }
        record.rewind();
        CRegEntry& entry = m_pEntries[j];
        if (!entry.m_committed.loadData(&record)) {
            QTX_ERROR(CfgVault_CCfgVault, "CCfgVault::regInit record of application %d does not load",
                      static_cast<int>(j));
        }
        entry.m_committed.storeData(&entry.m_image);
    }
    return true;
}

unsigned int CCfgVault::regInit(unsigned int owner, unsigned short appID, bool bWrite, bool bDelete)
{
    CHmiSingleLock lock(m_mutex);
    unsigned short nApp = appID2RegKeyIndex(appID);
    regInit(bDelete);
    if (!HMI_ASSERT(nullptr != m_pEntries)) {
        return HKEY_INVALID;
    }
    if (bWrite && findWriter(nApp) != nullptr) {
        return HKEY_INVALID;
    }
    SRegHandle h;
    h.nOwner = owner;
    h.iHandle = nextHandle();
    h.iMaster = h.iHandle;
    h.nApp = nApp;
    h.nCarKey = 0;
    h.bWrite = bWrite;
    m_handles.addHead(h);
    if (bWrite) {
        CRegEntry& entry = m_pEntries[nApp];
        entry.m_working = entry.m_committed;
    }
    lock.unlock();
    onAccessChanged();
    return h.iHandle;
}

unsigned int CCfgVault::regCarKeyOpen(unsigned int handle, unsigned short carKey)
{
    CHmiSingleLock lock(m_mutex);
    SRegHandle* pm = getAccess(handle);
    unsigned short iCarKey = carKey;
    if (!HMI_ASSERT(REG_CARKEY_MAX >= iCarKey && nullptr != pm && 0 < iCarKey)) {
        return HKEY_INVALID;
    }
    if (!HMI_ASSERT(pm->iHandle == pm->iMaster)) {
        return HKEY_INVALID;
    }
    SRegHandle h = *pm;
    h.iHandle = nextHandle();
    h.iMaster = pm->iHandle;
    h.nCarKey = iCarKey;
    m_handles.addHead(h);
    lock.unlock();
    onAccessChanged();
    return h.iHandle;
}

bool CCfgVault::regClose(unsigned int handle)
{
    CHmiSingleLock lock(m_mutex);
    bool bFound = false;
    bool bMaster = false;
    for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
        if (it->iHandle == handle) {
            bFound = true;
            bMaster = it->iHandle == it->iMaster;
            m_handles.removeAt(it.position());
            break;
        }
    }
    if (bMaster) {
        m_handles.removeIf([handle](const SRegHandle& h) { return h.iMaster == handle; });
    }
    if (!bFound) {
        return false;
    }
    lock.unlock();
    onAccessChanged();
    return true;
}

unsigned int CCfgVault::regFreeHandles(unsigned int owner)
{
    CHmiSingleLock lock(m_mutex);
    const unsigned int nRemoved = static_cast<unsigned int>(
        m_handles.removeIf([owner](const SRegHandle& h) { return h.nOwner == owner; }));
    lock.unlock();
    if (nRemoved > 0) {
        onAccessChanged();
    }
    return nRemoved;
}

bool CCfgVault::writeVal(unsigned int handle, unsigned short subKey, unsigned char type, const void* pData,
                         unsigned int nLength)
{
    CHmiSingleLock lock(m_mutex);
    unsigned short iSubKey = subKey;
    if (!HMI_ASSERT(REG_SUBKEY_MAX >= iSubKey)) {
        return false;
    }
    SRegHandle* pa = getAccess(handle);
    if (!HMI_ASSERT(nullptr != pa && pa->bWrite)) {
        return false;
    }
    // Only the three value types exist, and an integer is always 4 bytes: any
    // other record could not be written to the store image.
    bool bValid = (type == REG_TYPE_STRING || type == REG_TYPE_BUFFER || (type == REG_TYPE_UINT32 && nLength == 4)) &&
                  (pData != nullptr || nLength == 0);
    unsigned short code = CHmiRegCode::encode(type, pa->nCarKey, iSubKey);
    bool bWritten = bValid && m_pEntries[pa->nApp].m_working.setRecord(code, pData, nLength);
    if (!HMI_ASSERT(bWritten)) {
        return false;
    }
    onWriteVal(pa->nApp, code, false, pData, nLength);
    return true;
}

bool CCfgVault::readVal(unsigned int handle, unsigned short subKey, unsigned char type, CHmiBufferStream& stream)
{
    CHmiSingleLock lock(m_mutex);
    unsigned short iSubKey = subKey;
    SRegHandle* pa = getAccess(handle);
    if (!HMI_ASSERT(REG_SUBKEY_MAX >= iSubKey && nullptr != pa)) {
        return false;
    }
    CRegEntry& entry = m_pEntries[pa->nApp];
    const CHmiRegTree& tree = pa->bWrite ? entry.m_working : entry.m_committed;
    stream.reset();
    if (!tree.getRecord(CHmiRegCode::encode(type, pa->nCarKey, iSubKey), &stream)) {
        stream.reset();
        return false;
    }
    stream.rewind();
    return true;
}

bool CCfgVault::regWriteUInt32(unsigned int handle, unsigned short subKey, unsigned int value)
{
    CHmiBufferStream s;
    if (!writeUInt32(&s, value)) {
        return false;
    }
    return writeVal(handle, subKey, REG_TYPE_UINT32, s.getData(), s.getLength());
}

bool CCfgVault::regReadUInt32(unsigned int handle, unsigned short subKey, unsigned int& value)
{
    CHmiBufferStream s;
    return readVal(handle, subKey, REG_TYPE_UINT32, s) && readUInt32(&s, value);
}

bool CCfgVault::regWriteString(unsigned int handle, unsigned short subKey, const THmiString<unsigned short>& text)
{
    CHmiBufferStream s;
    if (!writeString(&s, text)) {
        return false;
    }
    return writeVal(handle, subKey, REG_TYPE_STRING, s.getData(), s.getLength());
}

bool CCfgVault::regReadString(unsigned int handle, unsigned short subKey, THmiString<unsigned short>& text)
{
    CHmiBufferStream s;
    return readVal(handle, subKey, REG_TYPE_STRING, s) && readString(&s, text);
}

bool CCfgVault::regWriteBufferStream(unsigned int handle, unsigned short subKey, const CHmiBufferStream& data)
{
    if (data.getLength() == 0) {
        keyDelete(handle, subKey);
        return true;
    }
    return writeVal(handle, subKey, REG_TYPE_BUFFER, data.getData(), data.getLength());
}

bool CCfgVault::regReadBufferStream(unsigned int handle, unsigned short subKey, CHmiBufferStream& data)
{
    return readVal(handle, subKey, REG_TYPE_BUFFER, data);
}

bool CCfgVault::keyDelete(unsigned int handle, unsigned short subKey)
{
    CHmiSingleLock lock(m_mutex);
    unsigned short iSubKey = subKey;
    if (!HMI_ASSERT(REG_SUBKEY_MAX >= iSubKey)) {
        return false;
    }
    SRegHandle* pa = getAccess(handle);
    if (!HMI_ASSERT(nullptr != pa && pa->bWrite)) {
        return false;
    }
    CHmiRegTree& working = m_pEntries[pa->nApp].m_working;
    bool bAny = false;
    for (unsigned char type = REG_TYPE_UINT32; type <= REG_TYPE_BUFFER; ++type) {
        bAny = working.removeRecord(CHmiRegCode::encode(type, pa->nCarKey, iSubKey)) || bAny;
    }
    return bAny;
}

void CCfgVault::regCarKeyCopy(unsigned int appID, unsigned int sourceHandle)
{
    CHmiSingleLock lock(m_mutex);
    if (m_pEntries == nullptr) {
        return;
    }
    SRegHandle* pSrc = getAccess(sourceHandle);
    SRegHandle* pDst = getWAccess(static_cast<unsigned short>(appID));
    if (pSrc == nullptr || pDst == nullptr) {
        return;
    }
    CRegEntry& src = m_pEntries[pSrc->nApp];
    CRegEntry& dst = m_pEntries[pDst->nApp];
    // Every old value of the destination car key goes from the destination's
    // working copy, also sub keys the source does not have: the destination
    // car key ends up equal to the source car key, never a mix of two
    // profiles. (Within one application that is the source's working copy
    // too; between two applications the source keeps all its values.)
    std::vector<unsigned short> oldKeys;
    dst.m_working.getKeys(oldKeys);
    for (unsigned short key : oldKeys) {
        if (CHmiRegCode::decodeCarKey(key) == pDst->nCarKey) {
            dst.m_working.removeRecord(key);
        }
    }
    std::vector<unsigned short> keys;
    src.m_committed.getKeys(keys);
    for (unsigned short key : keys) {
        if (CHmiRegCode::decodeCarKey(key) != pSrc->nCarKey) {
            continue;
        }
        const void* pData = nullptr;
        unsigned int nLength = 0;
        if (src.m_committed.getRecord(key, pData, nLength)) {
            unsigned short code = CHmiRegCode::encode(CHmiRegCode::decodeType(key), pDst->nCarKey,
                                                      CHmiRegCode::decodeSubKey(key));
            dst.m_working.setRecord(code, pData, nLength);
        }
    }
}

bool CCfgVault::regKeyCommit(unsigned int handle)
{
    CHmiSingleLock lock(m_mutex);
    SRegHandle* pa = getAccess(handle);
    if (!HMI_ASSERT(nullptr != pa && pa->bWrite)) {
        return false;
    }
    CRegEntry& entry = m_pEntries[pa->nApp];
    CHmiBufferStream image;
    if (!entry.m_working.storeData(&image)) {
        QTX_ERROR(CfgVault_CCfgVault, "CCfgVault::regKeyCommit could not serialise application %d",
                  static_cast<int>(pa->nApp));
        return false;
    }
    if (image == entry.m_image) {
        return true;
    }
    if (!HMI_ASSERT(nullptr != m_pKeyFS)) {
        return false;
    }
    bool bKeyStored = m_pKeyFS->store(pa->nApp, image.getData(), image.getLength());
    if (!HMI_ASSERT(bKeyStored)) {
        return false;
    }
    entry.m_image = image;
    CHmiBufferStreamRO view(entry.m_image);
    entry.m_committed.loadData(&view);
    return true;
}

bool CCfgVault::regFlush(bool bForce)
{
    CHmiSingleLock lock(m_mutex);
    if (!HMI_ASSERT(nullptr != m_pKeyFS)) {
        return false;
    }
    return m_pKeyFS->flush(bForce);
}

bool CCfgVault::regDelete()
{
    CHmiSingleLock lock(m_mutex);
    if (!HMI_ASSERT(nullptr != m_pKeyFS)) {
        return false;
    }
    m_pKeyFS->close();
    return m_pKeyFS->open(true);
}

void CCfgVault::regShutdown()
{
    CHmiSingleLock lock(m_mutex);
    dropHandles();
    m_pEntries.reset();
    if (m_pKeyFS != nullptr) {
        m_pKeyFS->close();
        m_pKeyFS.reset();
    }
}

bool CCfgVault::regStoreSnapshot(IHmiStream& /*stream*/)
{
    return false;
}

bool CCfgVault::regLoadSnapshot(IHmiStream& /*stream*/)
{
    return false;
}
