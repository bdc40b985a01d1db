#ifndef IHMI_REG_FS_H
#define IHMI_REG_FS_H
// IHmiRegFS: the persistent store behind a registry: one record per
// application, kept in memory and written to the medium by flush().
class IHmiStream;

class IHmiRegFS {
public:
    virtual ~IHmiRegFS() {}
    // Opens the store; bDelete removes the stored files and starts empty.
    virtual bool open(bool bDelete) = 0;
    // Flushes unchanged data away (a final flush) and closes.
    virtual void close() = 0;
    // Writes record 'key' to pOut at its position.
    virtual bool load(unsigned short key, IHmiStream* pOut) = 0;
    virtual bool store(unsigned short key, const void* pData, unsigned int nLength) = 0;
    // Writes the records to the medium when they changed (always with bForce).
    virtual bool flush(bool bForce) = 0;
};

#endif
