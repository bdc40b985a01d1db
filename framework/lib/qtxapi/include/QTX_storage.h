// Scope levels kept in a text file: storage callbacks a host hands to
// QTX_open, so that the trace tool's "make persistent" survives a restart.
//
//   QTX_storageSetFile("/var/hmi/qtx-levels.txt");
//   QTX_open("hmi", 256, QTX_storageFileRead, QTX_storageFileWrite);
//
// The file holds one scope per line: the scope name, blanks, the level as a
// decimal or 0x-prefixed number. Lines starting with '#' and blank lines are
// ignored. Writing replaces the file as a whole (temporary file + rename).
#ifndef QTX_STORAGE_H
#define QTX_STORAGE_H

#include "QTX_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sets the file used by both callbacks (copied). 1, or -10 for a null/empty path.
QTX_EXPORT int QTX_storageSetFile(const char* path);
// QTX_StorageReadFn: begin loads the file (-1 when it cannot be read), one
// scope applies a stored level by name, end forgets the loaded levels.
QTX_EXPORT int QTX_storageFileRead(int op, int id, const char* name, unsigned char* level);
// QTX_StorageWriteFn: begin opens a temporary file beside the target, one
// scope writes a line, end moves the temporary file over the target.
QTX_EXPORT int QTX_storageFileWrite(int op, int id, const char* name, int level);

#ifdef __cplusplus
}
#endif

#endif
