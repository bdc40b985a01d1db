#ifndef IHMI_SERVICE_H
#define IHMI_SERVICE_H
// IHmiService: base of the framework's service interfaces and of the user
// services kept by the system property service. Deleted through this base.
class IHmiService {
public:
    virtual ~IHmiService() {}
};

#endif
