#ifndef CTEMPERATURE_EVENT_H
#define CTEMPERATURE_EVENT_H
// A temperature reading in tenths of a degree, sent by the thermometer to
// every unit that listens.
#include "CHmiEvent.h"

class CTemperatureEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CTemperatureEvent)
public:
    enum { READING = 1 };
    int m_nTenths = 0;
};

#endif
