// Item ids between the major data versions: the generated maps looked up.
#include "SysetCompatMap.h"
#include "SysetCompatMapTable.h"

namespace {

// The major data versions the settings description knows.
bool known(unsigned int major)
{
    return major == 3u || major == 4u || major == 6u;
}

unsigned int lookup(const SSysetCompatRow* rows, unsigned int count, unsigned int id)
{
    unsigned int lo = 0;
    unsigned int hi = count;
    while (lo < hi) {
        unsigned int mid = lo + (hi - lo) / 2;
        if (rows[mid].nFrom < id) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return (lo < count && rows[lo].nFrom == id) ? rows[lo].nTo : id;
}

} // namespace

unsigned int SysetPage_mapCompatId(unsigned int requestedMajor, unsigned int pageMajor, unsigned int id)
{
    if (!known(requestedMajor) || !known(pageMajor)) {
        return SYSET_COMPAT_NO_ID;
    }
    if (requestedMajor == pageMajor) {
        return id;
    }
    for (unsigned int m = 0; m < g_nSysetCompatMaps; ++m) {
        const SSysetCompatMap& map = g_aSysetCompatMaps[m];
        if (map.nRequestedMajor == requestedMajor && map.nPageMajor == pageMajor) {
            return lookup(map.pRows, map.nRows, id);
        }
    }
    return id;
}
