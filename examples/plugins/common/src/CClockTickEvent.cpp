/*
 * Streams a clock tick event: the base event's data first, then the tick number, then the send
 * clock.
 */
#include "CClockTickEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CClockTickEvent)

bool CClockTickEvent::load(IHmiStream* s)
{
    // Reads stop at the first failure, and the order must match save's.
    return CHmiEvent::load(s) && readUInt32(s, m_nTick) && readUInt32(s, m_nClock);
}

bool CClockTickEvent::save(IHmiStream* s)
{
    return CHmiEvent::save(s) && writeUInt32(s, m_nTick) && writeUInt32(s, m_nClock);
}
