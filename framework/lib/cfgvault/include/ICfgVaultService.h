#ifndef ICFG_VAULT_SERVICE_H
#define ICFG_VAULT_SERVICE_H
// ICfgVaultService: the registry service of the HMI, registered by the host
// as a plugin under the interface name "ICfgVaultService".
//
// The model. Values live per application (appID 0..252; 253 and 254 are
// aliases of the last two slots) under 16-bit sub keys (0..1023), optionally
// per car key (a driver profile, 1..15; 0 is the application's own values).
// A value is one of three types: a 32-bit unsigned integer, a 16-bit string
// or a byte array; each type has its own value under the same sub key.
//
// Three layers, from the caller to the flash:
//   working copy  --regKeyCommit-->  committed copy  --regFlush-->  store file
// A write handle writes into the application's working copy; readers see
// only committed values. regKeyCommit makes the working copy the committed
// one (in memory); regFlush writes every committed application to the store
// (one file, alternating between two copies, so a power cut never destroys
// the last good state). The host flushes once more when it stops; a value
// that was never committed is never stored.
//
//   ICfgVaultService* reg = modhost::get<ICfgVaultService>();
//   unsigned int h = reg->regKeyOpen(42, true);            // 0: refused
//   regWriteProfileSigned(*reg, h, 1, -12);                // typed helper below
//   reg->regKeyCommit(h);
//   reg->regFlush(false);                                  // now on flash
//   reg->regKeyClose(h);
//
// Every method returns its failure (false, 0); none throws. Misuse (unknown
// handle, sub key above 1023, writing through a read handle) is also
// reported as a failed check on standard error.
#include "CHmiBufferStream.h"
#include "THmiString.h"

#include <cstring>

class ICfgVaultClient;

class ICfgVaultService {
public:
    virtual ~ICfgVaultService() {}

    // Writes every committed application to the store file. Nothing is
    // written when nothing changed since the last flush, unless bForce. A
    // store nobody opened yet has nothing to write: true. False when the file
    // could not be written (the previous copy stays intact).
    virtual bool regFlush(bool bForce) = 0;
    // Opens a handle on application appID: read-only, or for writing (one
    // writer per application; a second write handle is refused). A write
    // handle starts with a working copy equal to the committed values.
    // Returns the handle, 0 when refused.
    virtual unsigned int regKeyOpen(unsigned short appID, bool bWrite) = 0;
    // Makes the working copy of the handle's application its committed copy
    // (in memory; regFlush stores it). Needs a write handle.
    virtual bool regKeyCommit(unsigned int handle) = 0;
    // Closes a handle; closing an application handle also closes its car-key
    // handles. Uncommitted changes stay in the working copy until the next
    // write handle of the application starts afresh from the committed copy.
    virtual bool regKeyClose(unsigned int handle) = 0;
    // A handle on car key carKey (1..15) of the application of handle (an
    // application handle), with its access. 0 when refused.
    virtual unsigned int regCarKeyOpen(unsigned int handle, unsigned short carKey) = 0;
    // Closes a car-key handle.
    virtual bool regCarKeyClose(unsigned int handle) = 0;
    // The 32-bit unsigned value of subKey: from the working copy for a write
    // handle, else from the committed copy. False when there is none.
    // For signed integers and floats use the helpers below.
    virtual bool regReadProfileInt(unsigned int handle, unsigned short subKey, unsigned int& value) = 0;
    // Writes a 32-bit unsigned value into the working copy (write handle).
    virtual bool regWriteProfileInt(unsigned int handle, unsigned short subKey, unsigned int value) = 0;
    // Reads the byte array of subKey into data (emptied first).
    virtual bool regReadProfileArray(unsigned int handle, unsigned short subKey, CHmiBufferStream& data) = 0;
    // Writes a byte array (write handle); an empty array deletes the sub key's values.
    virtual bool regWriteProfileArray(unsigned int handle, unsigned short subKey,
                                      const CHmiBufferStream& data) = 0;
    // Reads the 16-bit string of subKey.
    virtual bool regReadProfileString(unsigned int handle, unsigned short subKey,
                                      THmiString<unsigned short>& text) = 0;
    // Writes a 16-bit string (write handle).
    virtual bool regWriteProfileString(unsigned int handle, unsigned short subKey,
                                       const THmiString<unsigned short>& text) = 0;
    // Deletes the whole store (its files) and starts it afresh; the values in
    // memory are kept.
    virtual bool regDelete() = 0;
    // Deletes the values of every type under subKey from the working copy
    // (write handle); false when there were none.
    virtual bool regkeyDelete(unsigned int handle, unsigned short subKey) = 0;
    // Applications that keep per-driver values register to take part in
    // backup, restore and deletion of the driver profiles.
    virtual void registerClient(ICfgVaultClient* pClient) = 0;
    virtual void unregisterClient(ICfgVaultClient* pClient) = 0;
    // Copies every registered client's current values into / from the car
    // key of the given ignition key.
    virtual void backupToRegistry(unsigned int regIgnitionKey) = 0;
    virtual void restoreFromRegistry(unsigned int regIgnitionKey) = 0;
    // Deletes the per-driver values of every registered client.
    virtual bool deleteUserdataFromRegistry() = 0;
};

// Typed helpers over the interface above (inline, no change to the service).
// The store knows 32-bit unsigned integers only: a signed integer is stored
// as its two's complement and a float as its IEEE-754 bit pattern, both in
// the integer slot of the sub key, so reading a value back needs the same
// helper that wrote it.

inline bool regWriteProfileSigned(ICfgVaultService& service, unsigned int handle, unsigned short subKey, int value)
{
    return service.regWriteProfileInt(handle, subKey, static_cast<unsigned int>(value));
}

inline bool regReadProfileSigned(ICfgVaultService& service, unsigned int handle, unsigned short subKey, int& value)
{
    unsigned int bits = 0;
    if (!service.regReadProfileInt(handle, subKey, bits)) {
        return false;
    }
    int v;
    memcpy(&v, &bits, sizeof v);
    value = v;
    return true;
}

inline bool regWriteProfileFloat(ICfgVaultService& service, unsigned int handle, unsigned short subKey, float value)
{
    static_assert(sizeof(float) == sizeof(unsigned int), "a float is stored in a 32-bit slot");
    unsigned int bits;
    memcpy(&bits, &value, sizeof bits);
    return service.regWriteProfileInt(handle, subKey, bits);
}

inline bool regReadProfileFloat(ICfgVaultService& service, unsigned int handle, unsigned short subKey, float& value)
{
    unsigned int bits = 0;
    if (!service.regReadProfileInt(handle, subKey, bits)) {
        return false;
    }
    memcpy(&value, &bits, sizeof value);
    return true;
}

// A bool as 0 or 1.
inline bool regWriteProfileBool(ICfgVaultService& service, unsigned int handle, unsigned short subKey, bool value)
{
    return service.regWriteProfileInt(handle, subKey, value ? 1u : 0u);
}

inline bool regReadProfileBool(ICfgVaultService& service, unsigned int handle, unsigned short subKey, bool& value)
{
    unsigned int n = 0;
    if (!service.regReadProfileInt(handle, subKey, n)) {
        return false;
    }
    value = n != 0;
    return true;
}

#endif
