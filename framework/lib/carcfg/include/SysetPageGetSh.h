#ifndef SYSET_PAGE_GET_SH_H
#define SYSET_PAGE_GET_SH_H
// The settings page as an HMI process reads it: attach to the page in shared
// memory, keep a process-local snapshot of it, refresh the snapshot when the
// writer changed the page (SysetPageGetSh_update), and read items of the
// snapshot by id, checking their data version. Every function returns a
// result code of ESysetResult (SysetPageTypes.h).
//
// Getters never refresh: a process sees a change only after
// SysetPageGetSh_update or a new attach.
#include "SysetPageTypes.h"

extern "C" {

int SysetPageGetSh_attach(const char* pageName, const char* lockName);
int SysetPageGetSh_update();
int SysetPageGetSh_getDataVersion(unsigned int id, unsigned short* version);
int SysetPageGetSh_getBuffer(unsigned int id, unsigned short version, unsigned char* buffer,
                             unsigned int bufferLength, unsigned int* size);
int SysetPageGetSh_getValue(unsigned int id, unsigned short version, unsigned int* value);
// As getBuffer/getValue for a caller that knows the id in another major data
// version than the page's (3, 4 or 6).
int SysetPageGetSh_getMappedCbBuffer(unsigned int id, unsigned short version, unsigned char* buffer,
                                     unsigned int bufferLength, unsigned int* size);
int SysetPageGetSh_getMappedCbValue(unsigned int id, unsigned short version, unsigned int* value);
// The snapshot's lookup table (valid until the next refresh).
int SysetPageGetSh_getLookupTable(unsigned short* length, const unsigned char** table);
// The current shared change counter and time.
int SysetPageGetSh_getChangeAttr(SSysetChangeAttr* attr);
// The next SysetPageGetSh_attach maps everything anew.
void SysetShAcc_resetAttachStatus();

} // extern "C"

#endif
