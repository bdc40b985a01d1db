#ifndef IHOST_UNIT_WATCHER_H
#define IHOST_UNIT_WATCHER_H
// IHostUnitWatcher: who watches the host's units for a watchdog. A unit run
// with an alive period hands its alive record over each time its own alive
// event reaches it, and takes it back before freeing it. Both calls come on
// the unit's thread.
struct SAliveRecord;

class IHostUnitWatcher {
public:
    virtual void unitAlive(const SAliveRecord* pRecord) = 0;
    virtual void unitGone(const SAliveRecord* pRecord) = 0;

protected:
    ~IHostUnitWatcher() {}
};

#endif
