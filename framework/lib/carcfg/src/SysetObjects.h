#ifndef SYSET_OBJECTS_H
#define SYSET_OBJECTS_H
// Who may use the settings page's shared-memory objects, inside the library.
//
// The writer creates its objects exclusively, readable and writable by its
// own user only (or readable by one group as well); an object that is there
// already is taken over only when it belongs to the writer's user or to root
// and nobody else may write it. Readers refuse objects that anybody but their
// owner may write.
#include "HmiPlatform.h"

#include <string>

// "owner uid <n>, mode 0<ooo>"
std::string SysetObjects_describe(const SHmiObjectInfo& info);

// Opens the object 'name' (a "page" or an "access object", 'what') read-write
// for the writer: with 'bCreate' creates it (mode 0600, or 0640 with group
// 'group' >= 0) when absent; an existing one is taken over under the rule above. The descriptor, or -1
// with a one-line 'error' naming the object (and its owner and mode when it
// is refused). 'bCreated' tells whether this call created it.
int SysetObjects_openForWriter(const char* what, const char* name, int group, bool bCreate, bool& bCreated,
                               std::string& error);

// Whether a reader may use the object behind 'fd': a regular object that only
// its owner may write. Logs the refusal.
bool SysetObjects_readerMayUse(const char* what, const char* name, int fd);

// The writer's attach of the access object (SysetShAccObj_attachWriter) with
// the reason of a failure in 'error'.
int SysetShAccObj_attachForWriter(const char* lockName, int group, void** object, std::string* error);

// Whether the access object (or the object behind 'fd') has been removed
// since it was attached (it has no name left).
bool SysetShAccObj_isRemoved(void* object);
bool SysetObjects_isRemoved(int fd);

#endif
