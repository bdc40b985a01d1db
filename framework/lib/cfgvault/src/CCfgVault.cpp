/*
 * Implements the registry service over an array of per-application entries and a store object
 * (m_pKeyFS). regInit creates the entries once and loads each application's record from the store
 * as its committed image. Handles from regInit and regCarKeyOpen live in m_handles and select an
 * entry index, a car key and an access. Writes go through writeVal into a working copy built
 * lazily from the committed image. regKeyCommit serialises that copy, hands the image to the store
 * and makes it the committed image, and regFlush asks the store to write to the medium.
 */
#include "CCfgVault.h"

#include "CHmiBufferStreamRO.h"
#include "CHmiFlashFS.h"
#include "CHmiRegCode.h"
#include "CHmiSingleLock.h"
#include "HmiAssert.h"
#include "HmiStreamIO.h"
#include "QTX_tracesite.h"

#include <memory>
#include <new>
#include <vector>

QTX_SCOPE(CfgVault_CCfgVault, QTX_LVL_ERROR | QTX_LVL_WARNING);

// The store file is storePath with ".ffs" appended. Without a storePath there is no store: regInit
// then creates no entries, and every handle open fails.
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
    // Closes the store before the members go. A second regShutdown finds nothing left, so an
    // earlier explicit call does no harm.
    regShutdown();
}

// Hook called by writeVal after each successful write, with m_mutex still held; it does nothing
// here.
void CCfgVault::onWriteVal(unsigned short /*app*/, unsigned short /*code*/, bool /*bFlag*/, const void* /*pData*/,
                           unsigned int /*nLength*/)
{
}

// Hook called after handles are opened or removed, once m_mutex has been released; it does nothing
// here.
void CCfgVault::onAccessChanged()
{
}

// Maps an application id to its entry index. With m_nMaxApp 255, 253 gives 255-2 = 253 and 254
// gives 254, and ids 0..252 map to themselves. Any id of 255 or more fails the check and falls
// back to the last index, 254.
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

// The returned pointer points into m_handles and holds only while the list is unchanged, so
// callers keep their own lock while they use it. The lock here is taken again inside those
// callers.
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

// Caller holds m_mutex. Finds a write handle on an entry index, whether an application handle or
// one of its car-key handles, since a car-key handle copies bWrite from its application handle.
SRegHandle* CCfgVault::findWriter(unsigned short nApp)
{
    for (SRegHandle& h : m_handles) {
        if (h.nApp == nApp && h.bWrite) {
            return &h;
        }
    }
    return nullptr;
}

// Takes an application id, not an entry index; regCarKeyCopy uses it to find its destination.
SRegHandle* CCfgVault::getWAccess(unsigned short appID)
{
    CHmiSingleLock lock(m_mutex);
    return findWriter(appID2RegKeyIndex(appID));
}

// Creates the entries only on the first call that has a store. Later calls, and a vault without a
// store, return at once, so bDelete matters only the first time.
bool CCfgVault::regInit(bool bDelete)
{
    CHmiSingleLock lock(m_mutex);
    if (m_pEntries != nullptr || m_pKeyFS == nullptr) {
        return true;
    }
    dropHandles();
    m_pEntries.reset(new CRegEntry[m_nMaxApp]);
    // If the store does not open, the entries stay allocated with empty images, so handles can
    // still be opened on empty values.
    bool bEpromOpen = m_pKeyFS->open(bDelete);
    if (!HMI_ASSERT(bEpromOpen)) {
        return true;
    }
    for (unsigned short j = 0; j < m_nMaxApp; ++j) {
        CHmiBufferStream record;
        // An application without a record in the store keeps the empty image 00 00 00 00.
        if (!m_pKeyFS->load(j, &record)) {
            continue;
        }
        record.rewind();
        CRegEntry& entry = m_pEntries[j];
        CHmiRegTree tree;
        // After a load failure is logged, the tree is still assigned as the committed image.
        if (!tree.loadData(&record)) {
            QTX_ERROR(CfgVault_CCfgVault, "CCfgVault::regInit record of application %d does not load",
                      static_cast<int>(j));
        }
        // Kept as its image in the tree's own form.
        entry.m_committed.assign(tree);
    }
    return true;
}

// Returns 0 when the entries do not exist, or, for bWrite, when the application already has a
// write handle of either kind. The nested regInit creates the entries on first use.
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
    // Dropping the working copy discards uncommitted changes left by an earlier writer; getWorking
    // rebuilds it from the committed image on the first write.
    if (bWrite) {
        // The working copy starts equal to the committed values.
        m_pEntries[nApp].m_pWorking.reset();
    }
    // The hook runs without m_mutex held.
    lock.unlock();
    onAccessChanged();
    return h.iHandle;
}

// A car-key handle takes its owner, application and access from an application handle; it cannot
// be opened from another car-key handle (iHandle must equal iMaster), and carKey 0 is refused. It
// skips the findWriter check because it shares its application handle's role.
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

// Closing an application handle also removes every car-key handle opened from it. Afterwards, any
// application left without a write handle loses its working copy, so uncommitted changes are
// discarded here.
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
    dropIdleWorkingCopies();
    lock.unlock();
    onAccessChanged();
    return true;
}

// Car-key handles copy their application handle's owner, so they are removed along with it.
// Returns the number removed and notifies only when that is at least one.
unsigned int CCfgVault::regFreeHandles(unsigned int owner)
{
    CHmiSingleLock lock(m_mutex);
    const unsigned int nRemoved = static_cast<unsigned int>(
        m_handles.removeIf([owner](const SRegHandle& h) { return h.nOwner == owner; }));
    dropIdleWorkingCopies();
    lock.unlock();
    if (nRemoved > 0) {
        onAccessChanged();
    }
    return nRemoved;
}

// Needs a write handle and a sub key up to 1023. The code combines type, the handle's car key and
// the sub key; for example, type 1, car key 2 and sub key 5 give 0x4805 in the layout the decode
// functions read.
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
    // The working copy is created only for a valid record, so a refused write never leaves a fresh
    // working copy behind.
    CHmiRegTree* working = bValid ? getWorking(pa->nApp) : nullptr;
    bool bWritten = working != nullptr && working->setRecord(code, pData, nLength);
    if (!HMI_ASSERT(bWritten)) {
        return false;
    }
    // The hook receives the entry index, not the application id.
    onWriteVal(pa->nApp, code, false, pData, nLength);
    return true;
}

// A write handle reads its working copy when one exists. Otherwise, and for every read handle, the
// committed image answers, since an absent working copy equals the committed values. A handle
// exists only while m_pEntries does, because handles are added only after the entries exist and
// regShutdown drops both.
bool CCfgVault::readVal(unsigned int handle, unsigned short subKey, unsigned char type, CHmiBufferStream& stream)
{
    CHmiSingleLock lock(m_mutex);
    unsigned short iSubKey = subKey;
    SRegHandle* pa = getAccess(handle);
    if (!HMI_ASSERT(REG_SUBKEY_MAX >= iSubKey && nullptr != pa)) {
        return false;
    }
    CRegEntry& entry = m_pEntries[pa->nApp];
    const unsigned short code = CHmiRegCode::encode(type, pa->nCarKey, iSubKey);
    // The stream is emptied before the read and again on a miss, so the caller never gets stale or
    // partial bytes; on success it is rewound to be read from the start.
    stream.reset();
    const bool bFound = pa->bWrite && entry.m_pWorking != nullptr ? entry.m_pWorking->getRecord(code, &stream)
                                                                  : entry.m_committed.getRecord(code, &stream);
    if (!bFound) {
        stream.reset();
        return false;
    }
    stream.rewind();
    return true;
}

// writeUInt32 yields the 4 bytes that writeVal demands for REG_TYPE_UINT32.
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

// An empty array deletes the integer, string and array values of the sub key. The result of
// keyDelete is not passed on, so this returns true even when there was nothing to delete.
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

// Removes types 1 to 3; type 0 exists only in the stored image. removeRecord comes before ||, so
// all three removals run even after one succeeds. The working copy is created if it does not yet
// exist.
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
    CHmiRegTree* working = getWorking(pa->nApp);
    if (working == nullptr) {
        return false;
    }
    bool bAny = false;
    for (unsigned char type = REG_TYPE_UINT32; type <= REG_TYPE_BUFFER; ++type) {
        bAny = working->removeRecord(CHmiRegCode::encode(type, pa->nCarKey, iSubKey)) || bAny;
    }
    return bAny;
}

// The destination car key, taken from the write handle of application appID, becomes a copy of the
// source handle's car key. The source values come from its committed image, never from a working
// copy. Nothing happens when either handle or the working copy is missing, and the copied values
// stay uncommitted until regKeyCommit.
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
    const CHmiRegImage& src = m_pEntries[pSrc->nApp].m_committed;
    CHmiRegTree* dst = getWorking(pDst->nApp);
    if (dst == nullptr) {
        return;
    }
    // Every old value of the destination car key goes from the destination's
    // working copy, also sub keys the source does not have: the destination
    // car key ends up equal to the source car key, never a mix of two
    // profiles. (Within one application that is the source's working copy
    // too; between two applications the source keeps all its values.)
    std::vector<unsigned short> oldKeys;
    dst->getKeys(oldKeys);
    for (unsigned short key : oldKeys) {
        if (CHmiRegCode::decodeCarKey(key) == pDst->nCarKey) {
            dst->removeRecord(key);
        }
    }
    std::vector<unsigned short> keys;
    src.getKeys(keys);
    CHmiBufferStream value;
    for (unsigned short key : keys) {
        if (CHmiRegCode::decodeCarKey(key) != pSrc->nCarKey) {
            continue;
        }
        value.reset();
        if (src.getRecord(key, &value)) {
            // Type and sub key carry over and only the car key changes: source code 0x4805 (type
            // 1, car key 2, sub key 5) copied to car key 3 becomes 0x4C05.
            unsigned short code = CHmiRegCode::encode(CHmiRegCode::decodeType(key), pDst->nCarKey,
                                                      CHmiRegCode::decodeSubKey(key));
            dst->setRecord(code, value.getData(), value.getLength());
        }
    }
}

// The serialised working copy goes to the store record, which reaches the medium only through
// regFlush, and then becomes the committed image. An image equal to the committed one skips the
// store.
bool CCfgVault::regKeyCommit(unsigned int handle)
{
    CHmiSingleLock lock(m_mutex);
    SRegHandle* pa = getAccess(handle);
    if (!HMI_ASSERT(nullptr != pa && pa->bWrite)) {
        return false;
    }
    CRegEntry& entry = m_pEntries[pa->nApp];
    if (entry.m_pWorking == nullptr) {
        return true; // nothing changed since the committed values were taken
    }
    CHmiBufferStream image;
    if (!entry.m_pWorking->storeData(&image)) {
        QTX_ERROR(CfgVault_CCfgVault, "CCfgVault::regKeyCommit could not serialise application %d",
                  static_cast<int>(pa->nApp));
        return false;
    }
    if (entry.m_committed.sameImage(image)) {
        dropWorkingIfCommitted(entry);
        return true;
    }
    if (!HMI_ASSERT(nullptr != m_pKeyFS)) {
        return false;
    }
    bool bKeyStored = m_pKeyFS->store(pa->nApp, image.getData(), image.getLength());
    if (!HMI_ASSERT(bKeyStored)) {
        return false;
    }
    if (!entry.m_committed.assign(image)) {
        // Out of memory: the store has the new image, the entry keeps the old one.
        QTX_ERROR(CfgVault_CCfgVault, "CCfgVault::regKeyCommit could not keep the image of application %d",
                  static_cast<int>(pa->nApp));
        return false;
    }
    // The working copy survives only when it holds empty records: for example, 3 records with one
    // empty give an image of 2, the counts differ, and the copy stays.
    dropWorkingIfCommitted(entry);
    return true;
}

// Only asks the store to write; whether unchanged data is skipped is decided by the store's flush
// and bForce.
bool CCfgVault::regFlush(bool bForce)
{
    CHmiSingleLock lock(m_mutex);
    if (!HMI_ASSERT(nullptr != m_pKeyFS)) {
        return false;
    }
    return m_pKeyFS->flush(bForce);
}

// Entries and handles stay in memory. The reopened store gets an application's record back only
// when a later commit changes that application's image, because commits of an unchanged image skip
// the store.
bool CCfgVault::regDelete()
{
    CHmiSingleLock lock(m_mutex);
    if (!HMI_ASSERT(nullptr != m_pKeyFS)) {
        return false;
    }
    m_pKeyFS->close();
    return m_pKeyFS->open(true);
}

// Caller holds m_mutex, and m_pEntries exists. Returns null and leaves no working copy when memory
// runs out or the committed image does not load.
CHmiRegTree* CCfgVault::getWorking(unsigned short nApp)
{
    CRegEntry& entry = m_pEntries[nApp];
    if (entry.m_pWorking == nullptr) {
        std::unique_ptr<CHmiRegTree> working(new (std::nothrow) CHmiRegTree());
        if (working == nullptr || !entry.m_committed.loadInto(*working)) {
            return nullptr;
        }
        entry.m_pWorking = std::move(working);
    }
    return entry.m_pWorking.get();
}

void CCfgVault::dropWorkingIfCommitted(CRegEntry& entry)
{
    // The image leaves out empty records only: with as many records as the
    // image, the working copy equals the committed values.
    if (entry.m_pWorking != nullptr && entry.m_pWorking->getCount() == entry.m_committed.getCount()) {
        entry.m_pWorking.reset();
    }
}

// Caller holds m_mutex.
void CCfgVault::dropIdleWorkingCopies()
{
    if (m_pEntries == nullptr) {
        return;
    }
    for (unsigned short j = 0; j < m_nMaxApp; ++j) {
        // The next writer starts from the committed values anyway.
        if (m_pEntries[j].m_pWorking != nullptr && findWriter(j) == nullptr) {
            m_pEntries[j].m_pWorking.reset();
        }
    }
}

// Afterwards m_pKeyFS is null, so regInit creates nothing and every handle open returns 0.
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

// Always reports failure and leaves the stream untouched.
bool CCfgVault::regStoreSnapshot(IHmiStream& /*stream*/)
{
    return false;
}

// Always reports failure and leaves the stream untouched.
bool CCfgVault::regLoadSnapshot(IHmiStream& /*stream*/)
{
    return false;
}
