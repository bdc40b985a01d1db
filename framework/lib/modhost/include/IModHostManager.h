#ifndef MODHOST_IMODHOST_MANAGER_H
#define MODHOST_IMODHOST_MANAGER_H
// The process-wide host plugin manager as a plugin ("IModHostManager").
class IModHostManager {
public:
    virtual ~IModHostManager() {}
};

#endif
