#ifndef CDELEGATE_TARGET_H
#define CDELEGATE_TARGET_H
// CDelegateTarget: base of every object whose methods are registered in a
// delegate (CDelegateBase/TDelegate). A target remembers the delegates that
// count it as a member; when it is destroyed it leaves them all, so a
// delegate never calls a dead object.
#include <vector>

class CDelegateBase;

class CDelegateTarget {
public:
    CDelegateTarget() {}
    // Copies do not inherit memberships.
    CDelegateTarget(const CDelegateTarget&) {}
    CDelegateTarget& operator=(const CDelegateTarget&) { return *this; }
    virtual ~CDelegateTarget();

private:
    friend class CDelegateBase;
    std::vector<CDelegateBase*> m_delegates; // guarded by the delegates' common mutex
};

#endif
