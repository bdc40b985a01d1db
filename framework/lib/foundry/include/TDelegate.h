#ifndef TDELEGATE_H
#define TDELEGATE_H
// TDelegate<void(Args...)>: a delegate whose targets are member functions of
// CDelegateTarget-derived objects.
//
//   TDelegate<void(const ISystemProperty&)> onChange;
//   onChange.add(this, &CMyClass::propertyChanged);
//   onChange(property);          // calls every target in registration order
//   onChange.remove(this, &CMyClass::propertyChanged);
#include "CDelegateBase.h"

#include <functional>
#include <type_traits>

template <typename Signature>
class TDelegate;

template <typename... Args>
class TDelegate<void(Args...)> : public CDelegateBase {
    typedef std::function<void(Args...)> call_type;

public:
    template <typename T>
    bool add(T* pObject, void (T::*pMethod)(Args...))
    {
        static_assert(std::is_base_of<CDelegateTarget, T>::value, "delegate targets derive from CDelegateTarget");
        if (pObject == nullptr || pMethod == nullptr) {
            return false;
        }
        call_type* pCall = new call_type([pObject, pMethod](Args... args) { (pObject->*pMethod)(args...); });
        if (!addEntry(pObject, makeKey(pObject, pMethod), pCall, &destroyCall)) {
            delete pCall;
            return false;
        }
        return true;
    }
    template <typename T>
    bool remove(T* pObject, void (T::*pMethod)(Args...))
    {
        return removeEntry(makeKey(pObject, pMethod));
    }
    // Calls every live target in registration order. Targets added during the
    // call are called from the next call on; targets removed during it are skipped.
    void invoke(Args... args)
    {
        lock();
        forEachLive([&](void* pCall) { (*static_cast<call_type*>(pCall))(args...); });
        unlock();
    }
    void operator()(Args... args) { invoke(args...); }

private:
    static void destroyCall(void* p) { delete static_cast<call_type*>(p); }
};

#endif
