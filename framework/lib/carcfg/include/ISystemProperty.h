#ifndef ISYSTEM_PROPERTY_H
#define ISYSTEM_PROPERTY_H
// ISystemProperty: a process-wide typed value kept by the system property
// service, with the delegate that is called when the value changes.
//
//   service->addSystemPropertyTarget<int>(id, this, &CMyClass::onChange);
//   void CMyClass::onChange(const ISystemProperty& p) { ... }
#include "CDelegateBase.h"
#include "TDelegate.h"
#include "THmiString.h"

class ISystemProperty : public CDelegateBase {
public:
    typedef TDelegate<void(const ISystemProperty&)> ChangeDelegate;

    ISystemProperty() {}
    ~ISystemProperty() override;
    // The run-time type name of the value ("i", "b", "10THmiStringIcE"); the
    // base itself has no type (reported, empty).
    virtual THmiString<char> typeStr() const;

    ChangeDelegate& onChange() { return m_onChange; }

protected:
    // Calls the change targets with this property.
    void notifyChange() { m_onChange.invoke(*this); }

private:
    ChangeDelegate m_onChange;
};

#endif
