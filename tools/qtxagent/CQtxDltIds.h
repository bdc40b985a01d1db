#ifndef CQTX_DLT_IDS_H
#define CQTX_DLT_IDS_H
// CQtxDltIds: the ids (at most 4 characters) DLT knows applications and
// contexts by, made from the name alone: a client or scope gets the same id
// whatever else registers and in which order, so a dlt-control command or a
// filter written once keeps naming the same scope.
//
//   - A name of at most four letters and digits gives them, upper-case
//     ("e2e" -> "E2E").
//   - Any other name gives two letters or digits of its last word (words end
//     at other characters and where a lower-case letter or a digit is
//     followed by an upper-case one; the last word of at least two letters
//     or digits counts: "Sample_CSampleClock" -> "Clock" -> "CL"), upper-
//     case, then two characters 0-9A-Z of a hash of the whole name (FNV-1a,
//     32 bits, modulo 1296).
//
// Two names one application holds may still come to the same id (names of
// one stem: about one pair in 1300). Then the name registered later takes
// its next try: the hash plus 1, plus 2, ... (tries of a short name go on
// with its hashed form). The bridge registers scopes it learns together in
// the byte order of their names, so that the tie-break of those does not
// depend on the order either. A mapping file (CQtxDltIdMap) fixes ids by
// name; no derived id takes an id the file gives to another name.
//
// The one place ids are made: the DLT bridge and every other writer of DLT
// data under these ids call it.
#include <set>
#include <string>

class CQtxDltIdMap;

class CQtxDltIds {
public:
    // The id of 'name' at try 'nTry' (0: the derived id).
    static std::string derive(const std::string& name, unsigned int nTry);
    // The id a holder gives 'name' (an application's name with
    // bApplication, else a scope's): the id the map fixes when it is free,
    // else the first try that is neither in 'taken' nor fixed by the map for
    // another name; "" when every try is taken.
    static std::string choose(const std::string& name, bool bApplication, const std::set<std::string>& taken,
                              const CQtxDltIdMap& map);
};

#endif
