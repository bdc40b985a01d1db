#ifndef C_SIZED_TEST_EVENT_H
#define C_SIZED_TEST_EVENT_H
// An event with a payload of N bytes, for the event memory tests: a payload
// that changes while the event lives shows a block handed out twice. Each
// user defines CLASSINFO and EVENTGROUP for the sizes it uses.
#include "CHmiEvent.h"

#include <cstddef>
#include <cstring>

namespace evltest {

template <size_t N>
class CSizedTestEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CSizedTestEvent)
public:
    CSizedTestEvent() { fill(0); }
    void fill(unsigned char v) { memset(m_Payload, v, sizeof m_Payload); }
    bool filledWith(unsigned char v) const
    {
        for (unsigned char c : m_Payload) {
            if (c != v) {
                return false;
            }
        }
        return true;
    }
    unsigned char m_Payload[N];
};

template <size_t N> CSizedTestEvent<N>* CSizedTestEvent<N>::create() { return new CSizedTestEvent<N>(); }
template <size_t N> const CHmiClassInfo& CSizedTestEvent<N>::getClassInfo() const { return CLASSINFO; }
template <size_t N> unsigned int CSizedTestEvent<N>::getClassSize() const { return sizeof(*this); }
template <size_t N> void CSizedTestEvent<N>::deleteEvent() { delete this; }

} // namespace evltest

#endif
