#ifndef CCFG_VAULT_CLIENT_H
#define CCFG_VAULT_CLIENT_H
// CCfgVaultClient: the registry service. Owns one registry (after
// allocRegistry), forwards the applications' calls to it and runs the profile
// operations over the registered clients for car keys 1 to 4.
//
// No lock of its own: the registry locks itself; clients register during
// start-up.
#include "ICfgVaultService.h"
#include "THmiList.h"
#include "THmiString.h"

#include <memory>

class CCfgVault;
class ICfgVaultClient;

class CCfgVaultClient : public ICfgVaultService {
public:
    CCfgVaultClient();
    ~CCfgVaultClient() override;
    CCfgVaultClient(const CCfgVaultClient&) = delete;
    CCfgVaultClient& operator=(const CCfgVaultClient&) = delete;

    // Creates the registry on storePath + ".ffs". False for an empty name or path.
    bool allocRegistry(const THmiString<char>& name, const THmiString<char>& storePath,
                       const THmiString<char>& directory, unsigned int reserved, unsigned int buildVersion);
    // Shuts the registry down (flushing the store) and deletes it.
    bool freeRegistry();
    void regCarKeyCopy(unsigned int appID, unsigned int sourceHandle);
    CCfgVault* getRegistry() { return m_pRegistry.get(); }

    // Car keys visited by the profile operations: 1, 2, 3, 4, then END_KEY.
    static constexpr unsigned int END_KEY = 255;
    unsigned int getFirstKey() const { return 1; }
    unsigned int getNextKey(unsigned int key) const;

    // ICfgVaultService
    bool regFlush(bool bForce) override;
    unsigned int regKeyOpen(unsigned short appID, bool bWrite) override;
    bool regKeyCommit(unsigned int handle) override;
    bool regKeyClose(unsigned int handle) override;
    unsigned int regCarKeyOpen(unsigned int handle, unsigned short carKey) override;
    bool regCarKeyClose(unsigned int handle) override;
    bool regReadProfileInt(unsigned int handle, unsigned short subKey, unsigned int& value) override;
    bool regWriteProfileInt(unsigned int handle, unsigned short subKey, unsigned int value) override;
    bool regReadProfileArray(unsigned int handle, unsigned short subKey, CHmiBufferStream& data) override;
    bool regWriteProfileArray(unsigned int handle, unsigned short subKey, const CHmiBufferStream& data) override;
    bool regReadProfileString(unsigned int handle, unsigned short subKey, THmiString<unsigned short>& text) override;
    bool regWriteProfileString(unsigned int handle, unsigned short subKey,
                               const THmiString<unsigned short>& text) override;
    bool regDelete() override;
    bool regkeyDelete(unsigned int handle, unsigned short subKey) override;
    void registerClient(ICfgVaultClient* pClient) override;
    void unregisterClient(ICfgVaultClient* pClient) override;
    void backupToRegistry(unsigned int regIgnitionKey) override;
    void restoreFromRegistry(unsigned int regIgnitionKey) override;
    bool deleteUserdataFromRegistry() override;

private:
    std::unique_ptr<CCfgVault> m_pRegistry;
    THmiList<ICfgVaultClient*> m_clients;
};

#endif
