#ifndef ICFG_VAULT_CLIENT_H
#define ICFG_VAULT_CLIENT_H
// ICfgVaultClient: an application that takes part in the profile operations
// of the registry service (backup, restore, delete of per-driver data).
class ICfgVaultClient {
public:
    virtual unsigned short getRegistryAppID() = 0;
    // Write the profile data through the car-key handle.
    virtual void onBackup(unsigned int appHandle, unsigned int carKeyHandle) = 0;
    // Read the profile data back through the car-key handle.
    virtual void onRestore(unsigned int appHandle, unsigned int carKeyHandle) = 0;
    // Delete the data under the car-key handle.
    virtual void onDeleteUserdata(unsigned int appHandle, unsigned int carKeyHandle) = 0;

protected:
    ~ICfgVaultClient() {}
};

#endif
