#ifndef HMI_EVENT_FILTER_H
#define HMI_EVENT_FILTER_H
// Event filter for traces of application code. The trace tool sets it through
// the callbacks "Event_addEventFilter" (group, type) and
// "Event_clearEventFilter"; the event core itself does not read it.
extern unsigned short gEventGroup;
extern unsigned short gEventType;
#endif
