#ifndef SYSET_COMPAT_MAP_H
#define SYSET_COMPAT_MAP_H
// Item ids between the major data versions of the settings description
// (the maps generated from it by tools/hmigen).

enum : unsigned int { SYSET_COMPAT_NO_ID = 0xFFFFFFFFu };

// The id that 'id' of major version 'requestedMajor' has on a page of major
// version 'pageMajor': the same id, a moved id, or SYSET_COMPAT_NO_ID when the
// item does not exist there (or either major is not 3, 4 or 6).
unsigned int SysetPage_mapCompatId(unsigned int requestedMajor, unsigned int pageMajor, unsigned int id);

#endif
