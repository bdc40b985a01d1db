#ifndef SYSET_COMPAT_MAP_TABLE_H
#define SYSET_COMPAT_MAP_TABLE_H
// The id maps between major data versions, generated from the settings
// description (SysetCompatMapTable.cpp in the build folder). Inside the
// library only: SysetPage_mapCompatId is their interface.

// An id of the requested major version and the id it has on the page
// (SYSET_COMPAT_NO_ID: none).
struct SSysetCompatRow {
    unsigned int nFrom;
    unsigned int nTo;
};

// The rows from one major version to another, sorted by nFrom.
struct SSysetCompatMap {
    unsigned int nRequestedMajor;
    unsigned int nPageMajor;
    const SSysetCompatRow* pRows;
    unsigned int nRows;
};

extern const SSysetCompatMap g_aSysetCompatMaps[] __attribute__((visibility("hidden")));
extern const unsigned int g_nSysetCompatMaps __attribute__((visibility("hidden")));

#endif
