// Edit distance with neighbour swaps (optimal string alignment).
#include "HmiTextDistance.h"

#include <algorithm>
#include <cstring>
#include <vector>

size_t hmi_textDistance(const char* a, const char* b)
{
    const size_t n = a != nullptr ? strlen(a) : 0;
    const size_t m = b != nullptr ? strlen(b) : 0;
    // A null string counts as empty, and against an empty string the distance is simply the other
    // length.
    if (n == 0 || m == 0) {
        return n + m;
    }
    // Three rows of the table: two back (for swaps), the last and this one.
    std::vector<size_t> before(m + 1), last(m + 1), row(m + 1);
    for (size_t j = 0; j <= m; ++j) {
        last[j] = j;
    }
    for (size_t i = 1; i <= n; ++i) {
        row[0] = i;
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            // Two swapped neighbours cost one edit, taken from the row two back: "ab" against "ba"
            // gives 1 rather than 2 substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
        // The rows rotate so that before takes the previous last and last takes the row just
        // built; the oldest row is overwritten on the next pass, and the result ends in last[m].
        before.swap(last);
        last.swap(row);
    }
    return last[m];
}

const char* hmi_closestText(const char* word, const char* const* candidates, size_t count, size_t maxEdits)
{
    const char* best = nullptr;
    size_t bestDistance = maxEdits + 1;
    for (size_t i = 0; candidates != nullptr && i < count; ++i) {
        const size_t d = hmi_textDistance(word, candidates[i]);
        // A distance of 0 is skipped so that an exact match is never suggested, and ties keep the
        // earlier candidate. With maxEdits 2 and distances 0, 2, 1, the third one wins; if none is
        // within maxEdits, the result is null.
        if (d >= 1 && d < bestDistance) {
            best = candidates[i];
            bestDistance = d;
        }
    }
    return best;
}
