/*
 * Wraps one CCfgVault registry, owned through m_pRegistry, behind a handle-based API, and fans
 * backup, restore and user-data deletion out to the registered ICfgVaultClient objects.
 * allocRegistry must succeed before any reg call. Each forwarding method asserts that the registry
 * exists and otherwise does nothing, returns false or returns HKEY_INVALID. The batch methods open
 * an application key per client from its registry app ID and a car key beneath it. They hand both
 * handles to the client callback, then close the car key, commit where they write, close the
 * application key and flush.
 */
#include "CCfgVaultClient.h"

#include "CCfgVault.h"
#include "CHmiRegCode.h"
#include "HmiAssert.h"
#include "HmiTime.h"
#include "ICfgVaultClient.h"

CCfgVaultClient::CCfgVaultClient() : m_clients(10)
{
}

CCfgVaultClient::~CCfgVaultClient() = default;

bool CCfgVaultClient::allocRegistry(const THmiString<char>& name, const THmiString<char>& storePath,
                                    const THmiString<char>& directory, unsigned int reserved,
                                    unsigned int buildVersion)
{
    // Rejecting empty input leaves any existing registry in place, so a failed call does not drop
    // the current store.
    if (name.isEmpty() || storePath.isEmpty()) {
        return false;
    }
    // The old registry goes (closing its store) before the new one opens it.
    m_pRegistry.reset();
    m_pRegistry.reset(new CCfgVault(buildVersion, name.c_str(), directory.c_str(), storePath.c_str(), reserved));
    return true;
}

bool CCfgVaultClient::freeRegistry()
{
    if (m_pRegistry != nullptr) {
        // regShutdown runs before the object is destroyed. Without a registry the call does
        // nothing and still reports success.
        m_pRegistry->regShutdown();
        m_pRegistry.reset();
    }
    return true;
}

void CCfgVaultClient::regCarKeyCopy(unsigned int appID, unsigned int sourceHandle)
{
    if (HMI_ASSERT(nullptr != m_pRegistry)) {
        m_pRegistry->regCarKeyCopy(appID, sourceHandle);
    }
}

// Walks car keys 1, 2, 3, 4 and then END_KEY, which ends the loop in deleteUserdataFromRegistry.
// Any other input asserts and also ends the walk.
unsigned int CCfgVaultClient::getNextKey(unsigned int key) const
{
    switch (key) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return END_KEY;
    default:
        HMI_ASSERT(false);
        return END_KEY;
    }
}

bool CCfgVaultClient::regFlush(bool bForce)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regFlush(bForce);
}

unsigned int CCfgVaultClient::regKeyOpen(unsigned short appID, bool bWrite)
{
    if (!HMI_ASSERT(nullptr != m_pRegistry)) {
        return HKEY_INVALID;
    }
    // The calling process ID goes to regInit together with the app ID. The last argument is false
    // on this path.
    return m_pRegistry->regInit(processGetPID(), appID, bWrite, false);
}

bool CCfgVaultClient::regKeyCommit(unsigned int handle)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regKeyCommit(handle);
}

bool CCfgVaultClient::regKeyClose(unsigned int handle)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regClose(handle);
}

unsigned int CCfgVaultClient::regCarKeyOpen(unsigned int handle, unsigned short carKey)
{
    if (!HMI_ASSERT(nullptr != m_pRegistry)) {
        return HKEY_INVALID;
    }
    return m_pRegistry->regCarKeyOpen(handle, carKey);
}

bool CCfgVaultClient::regCarKeyClose(unsigned int handle)
{
    // Car keys are released by the same regClose call as application keys.
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regClose(handle);
}

bool CCfgVaultClient::regReadProfileInt(unsigned int handle, unsigned short subKey, unsigned int& value)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regReadUInt32(handle, subKey, value);
}

bool CCfgVaultClient::regWriteProfileInt(unsigned int handle, unsigned short subKey, unsigned int value)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regWriteUInt32(handle, subKey, value);
}

bool CCfgVaultClient::regReadProfileArray(unsigned int handle, unsigned short subKey, CHmiBufferStream& data)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regReadBufferStream(handle, subKey, data);
}

bool CCfgVaultClient::regWriteProfileArray(unsigned int handle, unsigned short subKey, const CHmiBufferStream& data)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regWriteBufferStream(handle, subKey, data);
}

bool CCfgVaultClient::regReadProfileString(unsigned int handle, unsigned short subKey,
                                           THmiString<unsigned short>& text)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regReadString(handle, subKey, text);
}

bool CCfgVaultClient::regWriteProfileString(unsigned int handle, unsigned short subKey,
                                            const THmiString<unsigned short>& text)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regWriteString(handle, subKey, text);
}

bool CCfgVaultClient::regDelete()
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->regDelete();
}

bool CCfgVaultClient::regkeyDelete(unsigned int handle, unsigned short subKey)
{
    return HMI_ASSERT(nullptr != m_pRegistry) && m_pRegistry->keyDelete(handle, subKey);
}

void CCfgVaultClient::registerClient(ICfgVaultClient* pClient)
{
    // A null pointer or one already registered is ignored, so a client gets one callback per
    // batch.
    if (pClient == nullptr || m_clients.find(pClient) != nullptr) {
        return;
    }
    // addTail keeps registration order, which is the order the batch methods visit clients in.
    m_clients.addTail(pClient);
}

void CCfgVaultClient::unregisterClient(ICfgVaultClient* pClient)
{
    // Unregistering a pointer that was never registered does nothing.
    HMI_POSITION pos = m_clients.find(pClient);
    if (pos != nullptr) {
        m_clients.removeAt(pos);
    }
}

namespace {

// The car key of an ignition key. A key that does not fit 16 bits is no car
// key at all: it becomes 0, which opening a car key refuses with its report,
// like every other key out of range, rather than being cut to the low 16 bits
// (65537 would be car key 1, another driver's profile).
unsigned short toCarKey(unsigned int regIgnitionKey)
{
    return regIgnitionKey > 0xFFFFu ? 0 : static_cast<unsigned short>(regIgnitionKey);
}

} // namespace

// For each client the application key is opened for writing. The car-key open is tried even when
// that assert fails. Only a car key that opened leads to onBackup, the car-key close and the
// commit. The application key is closed in every case, and one ordinary flush follows the loop.
void CCfgVaultClient::backupToRegistry(unsigned int regIgnitionKey)
{
    if (!HMI_ASSERT(HKEY_INVALID != regIgnitionKey)) {
        return;
    }
    for (ICfgVaultClient* client : m_clients) {
        if (!HMI_ASSERT(nullptr != client)) {
            continue;
        }
        unsigned int appKey = regKeyOpen(client->getRegistryAppID(), true);
        HMI_ASSERT(HKEY_INVALID != appKey);
        unsigned int regKey = regCarKeyOpen(appKey, toCarKey(regIgnitionKey));
        if (HMI_ASSERT(HKEY_INVALID != regKey)) {
            client->onBackup(appKey, regKey);
            HMI_ASSERT(regCarKeyClose(regKey));
            HMI_ASSERT(regKeyCommit(appKey));
        }
        HMI_ASSERT(regKeyClose(appKey));
    }
    regFlush(false);
}

void CCfgVaultClient::restoreFromRegistry(unsigned int regIgnitionKey)
{
    if (!HMI_ASSERT(HKEY_INVALID != regIgnitionKey)) {
        return;
    }
    for (ICfgVaultClient* client : m_clients) {
        if (!HMI_ASSERT(nullptr != client)) {
            continue;
        }
        // Restoring opens read-only, so nothing is committed and no flush follows.
        unsigned int appKey = regKeyOpen(client->getRegistryAppID(), false);
        HMI_ASSERT(HKEY_INVALID != appKey);
        unsigned int regKey = regCarKeyOpen(appKey, toCarKey(regIgnitionKey));
        if (HMI_ASSERT(HKEY_INVALID != regKey)) {
            client->onRestore(appKey, regKey);
            HMI_ASSERT(regCarKeyClose(regKey));
        }
        HMI_ASSERT(regKeyClose(appKey));
    }
}

// Visits car keys 1 to 4 for every client and carries on past failures, returning false if any
// open, close, commit or flush failed. Each client's application key is committed and closed after
// all four car keys.
bool CCfgVaultClient::deleteUserdataFromRegistry()
{
    bool bResult = true;
    for (ICfgVaultClient* client : m_clients) {
        if (!HMI_ASSERT(nullptr != client)) {
            bResult = false;
            continue;
        }
        unsigned int appKey = regKeyOpen(client->getRegistryAppID(), true);
        if (!HMI_ASSERT(HKEY_INVALID != appKey)) {
            bResult = false;
        }
        for (unsigned int key = getFirstKey(); key != END_KEY; key = getNextKey(key)) {
            unsigned int regKey = regCarKeyOpen(appKey, static_cast<unsigned short>(key));
            if (!HMI_ASSERT(HKEY_INVALID != regKey)) {
                bResult = false;
                continue;
            }
            client->onDeleteUserdata(appKey, regKey);
            bool bResultRegCarKeyClose = regCarKeyClose(regKey);
            if (!HMI_ASSERT(bResultRegCarKeyClose)) {
                bResult = false;
            }
        }
        bool bResRegKeyCommit = regKeyCommit(appKey);
        if (!HMI_ASSERT(bResRegKeyCommit)) {
            bResult = false;
        }
        bool bResRegKeyClose = regKeyClose(appKey);
        if (!HMI_ASSERT(bResRegKeyClose)) {
            bResult = false;
        }
    }
    // Both alternate copies of the store get the deleted state.
    bool bFlushed = regFlush(true);
    // regFlush is called before the && is evaluated, so the second forced flush runs even when the
    // first failed. The result is true only when both succeed.
    bFlushed = regFlush(true) && bFlushed;
    return bResult && bFlushed;
}
