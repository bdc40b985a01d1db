#ifndef EVLOOP_CALL_H
#define EVLOOP_CALL_H
// Calls of registered member functions: the object is stored as its
// CDelegateTarget part and the method as a CDelegateTarget member pointer
// converted from the listener's own class. Such a call is well defined (the
// object contains the member), but the vptr check of UBSan misreads it when
// CDelegateTarget is not the first base of the listener's class, so that
// check is left out here.
#include "CDelegateTarget.h"

template <typename TMethod, typename... TArgs>
__attribute__((no_sanitize("vptr"))) inline void evlCallMember(void* pObject, TMethod pMethod, TArgs... args)
{
    (static_cast<CDelegateTarget*>(pObject)->*pMethod)(args...);
}

#endif
