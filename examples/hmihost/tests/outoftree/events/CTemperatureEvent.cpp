/*
 * Defines what HMI_DECLARE_EVENT declares for CTemperatureEvent in its header.
 */
#include "CTemperatureEvent.h"

HMI_IMPLEMENT_EVENT(CTemperatureEvent)
