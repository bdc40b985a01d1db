// Item ids between the major data versions: the generated maps looked up.
#include "SysetCompatMap.h"
#include "SysetCompatMapTable.h"

#include <algorithm>

namespace {

// The major data versions the settings description knows.
bool known(unsigned int major)
{
    // Only majors 3, 4 and 6 are accepted; any other major makes the mapping refuse with
    // SYSET_COMPAT_NO_ID.
    return major == 3u || major == 4u || major == 6u;
}

// Binary search that requires rows sorted by nFrom. An id with no row is returned unchanged.
unsigned int lookup(const SSysetCompatRow* rows, unsigned int count, unsigned int id)
{
    const SSysetCompatRow* end = rows + count;
    const SSysetCompatRow* row =
        std::lower_bound(rows, end, id, [](const SSysetCompatRow& r, unsigned int v) { return r.nFrom < v; });
    return (row != end && row->nFrom == id) ? row->nTo : id;
}

} // namespace

// Same major, or a pair with no generated map, returns the id itself. A row's nTo may itself be
// SYSET_COMPAT_NO_ID, meaning the item has no counterpart on the page.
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
