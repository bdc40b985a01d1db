#ifndef ISYSTEM_PROPERTY_SERVICE_H
#define ISYSTEM_PROPERTY_SERVICE_H
// ISystemPropertyService: typed system properties addressed by a 32-bit id,
// and user services registered under a 32-bit id. Reached as the plugin
// "ISystemPropertyService" (modhost::get<ISystemPropertyService>()).
//
//   svc->setSystemProperty<int>(0x01000001, 3);          // created on first set
//   int v = 0;
//   if (svc->getSystemProperty<int>(0x01000001, v)) ...  // false: missing or other type
//   svc->addSystemPropertyTarget<int>(0x01000001, this, &CMine::onChanged);
//
// A property keeps the type it was created with; the typed calls refuse a
// property of another type (reported) instead of misreading it.
#include "HmiAssert.h"
#include "IHmiService.h"
#include "ISystemProperty.h"
#include "THmiSystemProperty.h"

#include <type_traits>

class ISystemPropertyService {
public:
    virtual ~ISystemPropertyService() {}
    virtual ISystemPropertyService* clone() const = 0;
    virtual void registerUserService(unsigned int id, IHmiService* service) = 0;
    virtual void unregisterUserService(unsigned int id) = 0;
    virtual IHmiService* getUserService(unsigned int id) const = 0;
    virtual ISystemProperty* getSystemPropertyInternal(unsigned int id) const = 0;
    virtual void setSystemPropertyInternal(unsigned int id, ISystemProperty* property) = 0;

    // Sets the property (creating it with T's initial value first); the
    // change targets are called once per real change, on this thread.
    template <typename T>
    void setSystemProperty(unsigned int id, const T& value)
    {
        THmiSystemProperty<T>* p = typedProperty<T>(id, true);
        if (p != nullptr) {
            p->setValue(value);
        }
    }

    // The property's value; false when there is none or it has another type.
    template <typename T>
    bool getSystemProperty(unsigned int id, T& value) const
    {
        const THmiSystemProperty<T>* p = const_cast<ISystemPropertyService*>(this)->typedProperty<T>(id, false);
        if (p == nullptr) {
            return false;
        }
        value = p->getValue();
        return true;
    }

    // Registers a change target (the property is created with T's initial
    // value when it does not exist yet). False for a property of another type
    // or a target registered twice.
    template <typename T, typename C>
    bool addSystemPropertyTarget(unsigned int id, C* target, void (C::*method)(const ISystemProperty&))
    {
        THmiSystemProperty<T>* p = typedProperty<T>(id, true);
        return p != nullptr && p->onChange().add(target, method);
    }

    template <typename T, typename C>
    bool removeSystemPropertyTarget(unsigned int id, C* target, void (C::*method)(const ISystemProperty&))
    {
        THmiSystemProperty<T>* p = typedProperty<T>(id, false);
        return p != nullptr && p->onChange().remove(target, method);
    }

private:
    template <typename T>
    THmiSystemProperty<T>* typedProperty(unsigned int id, bool bCreate)
    {
        ISystemProperty* p = getSystemPropertyInternal(id);
        if (p == nullptr) {
            if (!bCreate) {
                return nullptr;
            }
            THmiSystemProperty<T>* created = new THmiSystemProperty<T>();
            setSystemPropertyInternal(id, created);
            return created;
        }
        THmiSystemProperty<T>* typed = dynamic_cast<THmiSystemProperty<T>*>(p);
        HMI_ASSERT_COMMENT(typed != nullptr, "system property 0x%08X has another type", id);
        return typed;
    }
};

#endif
