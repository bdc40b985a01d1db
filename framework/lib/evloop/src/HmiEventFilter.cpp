/*
 * Registers two named callbacks: one stores its first two arguments as the filter's event group
 * and type in globals, the other resets both to 0.
 */
#include "HmiEventFilter.h"

#include "QTX_CppCallbackEntry.h"

#include <cstdint>

unsigned short gEventGroup = 0;
unsigned short gEventType = 0;

namespace {
void addEventFilter(int32_t arg1, int32_t arg2, int32_t*, int32_t*, const unsigned char*, int16_t,
                    unsigned char**, int16_t*)
{
    // Arguments are cut to 16 bits, so 0x10005 becomes 5.
    gEventGroup = static_cast<unsigned short>(arg1);
    gEventType = static_cast<unsigned short>(arg2);
}

void clearEventFilter(int32_t, int32_t, int32_t*, int32_t*, const unsigned char*, int16_t, unsigned char**,
                      int16_t*)
{
    gEventGroup = 0;
    gEventType = 0;
}

QTX_CppCallbackEntry s_addEventFilter("Event_addEventFilter", &addEventFilter, "");
QTX_CppCallbackEntry s_clearEventFilter("Event_clearEventFilter", &clearEventFilter, "");
}
