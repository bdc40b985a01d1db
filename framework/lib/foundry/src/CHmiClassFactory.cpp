// Process-wide registry of class factories.
#include "CHmiClassFactory.h"

#include "CHmiClassInfo.h"
#include "IHmiCreatable.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct SFactoryRegistry {
    std::recursive_mutex mutex; // recursive: a factory may create objects that look up factories
    std::map<std::string, std::vector<CHmiClassFactory*>> factories;
};

// Created on first use and deliberately never destroyed, so factories of any
// library may register and unregister in any static construction or
// destruction order.
SFactoryRegistry& registry()
{
    // Reached only through registry(), so the map exists before the first factory constructor that
    // uses it, in any library.
    static SFactoryRegistry* s_pRegistry = new SFactoryRegistry;
    return *s_pRegistry;
}

} // namespace

// Keeps its own copy of the name, and a null name registers under the empty string.
CHmiClassFactory::CHmiClassFactory(const char* className) : m_pName(strdup(className != nullptr ? className : ""))
{
    SFactoryRegistry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // Several factories may register one name. Each is kept, in registration order.
    r.factories[getClassName()].push_back(this);
}

CHmiClassFactory::~CHmiClassFactory()
{
    SFactoryRegistry& r = registry();
    {
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        auto it = r.factories.find(getClassName());
        if (it != r.factories.end()) {
            auto& list = it->second;
            for (auto f = list.begin(); f != list.end(); ++f) {
                if (*f == this) {
                    // Removes only this factory, so other factories of the same name stay
                    // registered.
                    list.erase(f);
                    break;
                }
            }
            if (list.empty()) {
                r.factories.erase(it);
            }
        }
    }
    free(m_pName);
}

const char* CHmiClassFactory::getClassName() const
{
    return m_pName != nullptr ? m_pName : "";
}

CHmiClassFactory* CHmiClassFactory::findFactory(const char* className)
{
    if (className == nullptr) {
        return nullptr;
    }
    SFactoryRegistry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.factories.find(className);
    if (it == r.factories.end() || it->second.empty()) {
        return nullptr;
    }
    // With duplicate names, the factory registered earliest and still alive wins.
    return it->second.front();
}

IHmiCreatable* CHmiClassFactory::createObjectByName(const char* className)
{
    SFactoryRegistry& r = registry();
    // The lock is held through createObject, so a factory being destroyed on another thread waits
    // until creation ends.
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    CHmiClassFactory* f = findFactory(className);
    return f != nullptr ? f->createObject() : nullptr;
}

bool CHmiClassFactory::deleteObjectByName(IHmiCreatable* pObject)
{
    if (pObject == nullptr) {
        return false;
    }
    SFactoryRegistry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // Finds the factory by the class name the object reports about itself. Returns false when no
    // factory has that name or when that factory's deleteObject refuses the object.
    CHmiClassFactory* f = findFactory(pObject->getClassInfo().getClassName());
    return f != nullptr && f->deleteObject(pObject);
}
