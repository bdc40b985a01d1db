#ifndef CCFG_VAULT_H
#define CCFG_VAULT_H
// CCfgVault: the registry. Up to 255 applications keep 32-bit integers,
// 16-bit strings and byte arrays under (car key 0..15, sub key 0..1023).
//
// Applications work through handles: an application handle (read-only or
// writing; one writer per application) and car-key handles below it. Writers
// change a working copy; regKeyCommit moves it into the committed copy and
// into the store's memory, regFlush writes the store to flash. Readers see
// committed data only.
//
// Application ids 253 and 254 are aliases of the two last slots.
// Every operation holds m_mutex; onAccessChanged runs after it is released,
// onWriteVal while it is held. Misuse is reported (non-fatal) and answered
// with false or 0.
#include "CHmiBufferStream.h"
#include "CHmiRegCode.h"
#include "COSMutex.h"
#include "CRegEntry.h"
#include "SRegHandle.h"
#include "THmiList.h"
#include "THmiString.h"

#include <memory>

class IHmiRegFS;
class IHmiStream;

class CCfgVault {
public:
    // The store is storePath + ".ffs" (and ".0", ".1" appended to that).
    // 'directory' and the last argument do not influence the store.
    CCfgVault(unsigned int buildVersion, const char* name, const char* directory,
              const char* storePath, unsigned int reserved);
    virtual ~CCfgVault();
    CCfgVault(const CCfgVault&) = delete;
    CCfgVault& operator=(const CCfgVault&) = delete;

    // Loads the entries from the store on first use (bDelete: start empty).
    bool regInit(bool bDelete);
    // Opens an application handle; 0 for a second writer.
    unsigned int regInit(unsigned int owner, unsigned short appID, bool bWrite, bool bDelete);
    unsigned int regCarKeyOpen(unsigned int handle, unsigned short carKey);
    bool regClose(unsigned int handle);
    unsigned int regFreeHandles(unsigned int owner);

    bool regWriteUInt32(unsigned int handle, unsigned short subKey, unsigned int value);
    bool regReadUInt32(unsigned int handle, unsigned short subKey, unsigned int& value);
    bool regWriteString(unsigned int handle, unsigned short subKey, const THmiString<unsigned short>& text);
    bool regReadString(unsigned int handle, unsigned short subKey, THmiString<unsigned short>& text);
    // An empty stream deletes the sub key (all three types).
    bool regWriteBufferStream(unsigned int handle, unsigned short subKey, const CHmiBufferStream& data);
    bool regReadBufferStream(unsigned int handle, unsigned short subKey, CHmiBufferStream& data);
    bool writeVal(unsigned int handle, unsigned short subKey, unsigned char type, const void* pData,
                  unsigned int nLength);
    // Replaces 'stream' with the value and rewinds it.
    bool readVal(unsigned int handle, unsigned short subKey, unsigned char type, CHmiBufferStream& stream);
    bool keyDelete(unsigned int handle, unsigned short subKey);

    // Copies the committed values of the source handle's car key into the
    // working copy of appID's newest write handle, under that handle's car key.
    void regCarKeyCopy(unsigned int appID, unsigned int sourceHandle);
    bool regKeyCommit(unsigned int handle);
    bool regFlush(bool bForce);
    // Starts the store afresh with its files deleted; the entries stay.
    bool regDelete();
    void regShutdown();

    bool regStoreSnapshot(IHmiStream& stream);
    bool regLoadSnapshot(IHmiStream& stream);

    unsigned short appID2RegKeyIndex(unsigned short appID);
    // The handle element, or null. Valid while the handle is open.
    SRegHandle* getAccess(unsigned int handle);
    // The newest write handle (application or car key) of the application.
    SRegHandle* getWAccess(unsigned short appID);

    const THmiString<char>& getName() const { return m_strName; }
    unsigned short getMaxApp() const { return m_nMaxApp; }

protected:
    virtual void onWriteVal(unsigned short app, unsigned short code, bool bFlag, const void* pData,
                            unsigned int nLength);
    virtual void onAccessChanged();

private:
    SRegHandle* findWriter(unsigned short nApp);
    // The application's working copy, made from the committed values on the
    // first change; null when memory runs out.
    CHmiRegTree* getWorking(unsigned short nApp);
    void dropWorkingIfCommitted(CRegEntry& entry);
    // Working copies of applications without a writer are never read again.
    void dropIdleWorkingCopies();
    void dropHandles();
    unsigned int nextHandle() { return ++m_nLastHandle; }

    unsigned short m_nMaxApp;
    THmiString<char> m_strName;
    std::unique_ptr<CRegEntry[]> m_pEntries;
    THmiList<SRegHandle> m_handles;
    std::unique_ptr<IHmiRegFS> m_pKeyFS;
    unsigned int m_nLastHandle;
    COSMutex m_mutex;
};

#endif
