#ifndef CREG_ENTRY_H
#define CREG_ENTRY_H
// CRegEntry: the data of one application in a registry.
#include "CHmiBufferStream.h"
#include "CHmiRegTree.h"

class CRegEntry {
public:
    CRegEntry() = default;
    virtual ~CRegEntry() {}

    CHmiRegTree m_committed;  // committed values; read handles read here
    CHmiRegTree m_working;    // working copy; write handles read and write here
    CHmiBufferStream m_image; // image of m_committed as last stored
};

#endif
