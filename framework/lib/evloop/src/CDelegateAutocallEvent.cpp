/*
 * Pooled event whose initEvent and freeEvent both clear its four delegate pointers.
 */
#include "CDelegateAutocallEvent.h"

HMI_IMPLEMENT_EVENT(CDelegateAutocallEvent)

void CDelegateAutocallEvent::initEvent()
{
    m_pDelegate = nullptr;
    m_pObject = nullptr;
    m_pTarget = nullptr;
    m_pMethod = nullptr;
}

void CDelegateAutocallEvent::freeEvent()
{
    initEvent();
}
