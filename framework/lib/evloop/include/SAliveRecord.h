#ifndef SALIVE_RECORD_H
#define SALIVE_RECORD_H
// SAliveRecord: the liveness record of a processing unit. The unit stores the
// millisecond clock of its last loop pass in nAliveTime (one aligned 32-bit
// atomic store); a watchdog reads it with an atomic load.
struct SAliveRecord {
    unsigned char nProcUnitID;
    unsigned int nAliveTime;
};
#endif
