#ifndef CHMI_CLASS_FACTORY_H
#define CHMI_CLASS_FACTORY_H
// CHmiClassFactory: creation of objects by class name.
//
// A class that must be creatable by name (e.g. from a stream, see
// readStreamable) defines one static factory object derived from this class:
//
//   class CMyFactory : public CHmiClassFactory {
//   public:
//       CMyFactory() : CHmiClassFactory("CMy") {}
//       IHmiCreatable* createObject() override { return new CMy; }
//       bool deleteObject(IHmiCreatable* p) override { delete p; return true; }
//   };
//   static CMyFactory s_factory;   // registered while the library is loaded
//
// The constructor enters the factory in a process-wide registry under the
// class name, the destructor removes it again. When several live factories
// share a name, the one registered first answers; once it is gone, the next.
// The registry is thread-safe and may be used during static initialisation
// and destruction of any library (it is created on first use and never
// destroyed).
class IHmiCreatable;

class CHmiClassFactory {
public:
    explicit CHmiClassFactory(const char* className);
    virtual ~CHmiClassFactory();
    CHmiClassFactory(const CHmiClassFactory&) = delete;
    CHmiClassFactory& operator=(const CHmiClassFactory&) = delete;

    // A new object of the class, or null.
    virtual IHmiCreatable* createObject() = 0;
    // Destroys an object this factory created; false when it cannot.
    virtual bool deleteObject(IHmiCreatable* pObject) = 0;

    const char* getClassName() const;

    // The factory registered for a class name, or null.
    static CHmiClassFactory* findFactory(const char* className);
    // Creates an object of the named class; null when no factory is
    // registered or the factory fails.
    static IHmiCreatable* createObjectByName(const char* className);
    // Destroys an object through the factory registered for its class name
    // (from getClassInfo()); false for null or when no factory is registered.
    static bool deleteObjectByName(IHmiCreatable* pObject);

private:
    char* m_pName; // own copy of the name (no std::string in the interface)
};

#endif
