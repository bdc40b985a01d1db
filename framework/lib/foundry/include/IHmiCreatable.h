#ifndef IHMI_CREATABLE_H
#define IHMI_CREATABLE_H
class CHmiClassInfo;

// An object whose class is known by name (CHmiClassInfo) and that may be
// created by name through a CHmiClassFactory.
class IHmiCreatable {
public:
    virtual ~IHmiCreatable() {}
    virtual const CHmiClassInfo& getClassInfo() const = 0;
    virtual unsigned int getClassSize() const = 0;
};
#endif
