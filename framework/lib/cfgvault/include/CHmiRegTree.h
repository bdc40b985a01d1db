#ifndef CHMI_REG_TREE_H
#define CHMI_REG_TREE_H
// CHmiRegTree: the values of one application, keyed by their 16-bit record
// code (CHmiRegCode). Integer records hold the 4 bytes of writeUInt32.
//
// The stored image writes integers compactly: a value below 65536 as the code
// with type 0 and the value as writeUInt16 (4 bytes), a larger one as the
// code and writeUInt32 (6 bytes). Empty records are left out. Strings and
// buffers use the base tree's record form.
#include "CHmiAvlTree.h"

class CHmiRegTree : public CHmiAvlTree {
public:
    CHmiRegTree() = default;
    CHmiRegTree(const CHmiRegTree&) = default;
    CHmiRegTree& operator=(const CHmiRegTree&) = default;

protected:
    bool storeRecord(IHmiStream* s, unsigned short nKey, const unsigned char* pData,
                     unsigned int nLength) const override;
    bool loadRecord(IHmiStream* s) override;
};

#endif
