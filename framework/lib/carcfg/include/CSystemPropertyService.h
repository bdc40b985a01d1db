#ifndef CSYSTEM_PROPERTY_SERVICE_H
#define CSYSTEM_PROPERTY_SERVICE_H
// CSystemPropertyService: the system property service with the predefined
// properties. The host creates one and registers it as the plugin
// "ISystemPropertyService".
//
// A service and its clones share one table of properties and user services:
// a change through one is seen by all, and the objects are deleted once,
// when the last of them is destroyed. No lock: the table is changed on the
// caller's thread.
#include "ISystemPropertyService.h"

#include <map>
#include <memory>

class CSystemPropertyService : public ISystemPropertyService {
public:
    CSystemPropertyService();
    CSystemPropertyService(const CSystemPropertyService& other);
    CSystemPropertyService& operator=(const CSystemPropertyService&) = delete;
    ~CSystemPropertyService() override;

    ISystemPropertyService* clone() const override;
    void registerUserService(unsigned int id, IHmiService* service) override;
    void unregisterUserService(unsigned int id) override;
    IHmiService* getUserService(unsigned int id) const override;
    ISystemProperty* getSystemPropertyInternal(unsigned int id) const override;
    void setSystemPropertyInternal(unsigned int id, ISystemProperty* property) override;

private:
    // The shared table; its destructor deletes the properties and services.
    struct STable {
        STable() = default;
        STable(const STable&) = delete;
        STable& operator=(const STable&) = delete;
        ~STable();
        std::map<unsigned int, ISystemProperty*> m_properties;
        std::map<unsigned int, IHmiService*> m_userServices;
    };

    void initializeSystemProperties();

    std::shared_ptr<STable> m_table;
};

#endif
