#ifndef ICFG_VAULT_SERVICE_H
#define ICFG_VAULT_SERVICE_H
// ICfgVaultService: the registry service of the HMI, registered by the host
// as a plugin under the interface name "ICfgVaultService".
#include "CHmiBufferStream.h"
#include "THmiString.h"

class ICfgVaultClient;

class ICfgVaultService {
public:
    virtual ~ICfgVaultService() {}

    virtual bool regFlush(bool bForce) = 0;
    virtual unsigned int regKeyOpen(unsigned short appID, bool bWrite) = 0;
    virtual bool regKeyCommit(unsigned int handle) = 0;
    virtual bool regKeyClose(unsigned int handle) = 0;
    virtual unsigned int regCarKeyOpen(unsigned int handle, unsigned short carKey) = 0;
    virtual bool regCarKeyClose(unsigned int handle) = 0;
    virtual bool regReadProfileInt(unsigned int handle, unsigned short subKey, unsigned int& value) = 0;
    virtual bool regWriteProfileInt(unsigned int handle, unsigned short subKey, unsigned int value) = 0;
    virtual bool regReadProfileArray(unsigned int handle, unsigned short subKey, CHmiBufferStream& data) = 0;
    virtual bool regWriteProfileArray(unsigned int handle, unsigned short subKey,
                                      const CHmiBufferStream& data) = 0;
    virtual bool regReadProfileString(unsigned int handle, unsigned short subKey,
                                      THmiString<unsigned short>& text) = 0;
    virtual bool regWriteProfileString(unsigned int handle, unsigned short subKey,
                                       const THmiString<unsigned short>& text) = 0;
    virtual bool regDelete() = 0;
    virtual bool regkeyDelete(unsigned int handle, unsigned short subKey) = 0;
    virtual void registerClient(ICfgVaultClient* pClient) = 0;
    virtual void unregisterClient(ICfgVaultClient* pClient) = 0;
    virtual void backupToRegistry(unsigned int regIgnitionKey) = 0;
    virtual void restoreFromRegistry(unsigned int regIgnitionKey) = 0;
    virtual bool deleteUserdataFromRegistry() = 0;
};

#endif
