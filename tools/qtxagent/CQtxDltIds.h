#ifndef CQTX_DLT_IDS_H
#define CQTX_DLT_IDS_H
// CQtxDltIds: the 4-character ids DLT knows applications and contexts by,
// made from names. An id is the first letters and digits of the name (of its
// last part for scope names such as "Sample_CSampleClock": "CSAM"),
// upper-case; when another holder has that id already, its last character is
// replaced by the first free of 0-9A-Z, then the last two. The same name among
// the same holders always gets the same id; two holders never share one.
#include <set>
#include <string>

class CQtxDltIds {
public:
    // The id for 'name' that is not in 'taken' ("" when every variant is
    // taken).
    static std::string make(const std::string& name, const std::set<std::string>& taken, bool bLastPart);
};

#endif
