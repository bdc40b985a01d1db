#ifndef CREG_ENTRY_H
#define CREG_ENTRY_H
// CRegEntry: the data of one application in a registry.
//
// The committed values are kept only as their stored image. The working copy
// exists while a writer has changed something since its handle was opened
// or since its last commit; without it the working copy equals the
// committed values, and write handles read those.
#include "CHmiRegImage.h"
#include "CHmiRegTree.h"

#include <memory>

class CRegEntry {
public:
    CRegEntry() = default;
    virtual ~CRegEntry() {}

    CHmiRegImage m_committed;                // committed values; read handles read here
    std::unique_ptr<CHmiRegTree> m_pWorking; // working copy, when it differs (see above)
};

#endif
