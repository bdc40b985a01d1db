#ifndef CHMI_DISPATCH_INFO_H
#define CHMI_DISPATCH_INFO_H
// CHmiDispatchInfo: the 32-bit routing key of an event and the process-wide
// registry of event groups.
//
// A dispatch info is group << 16 | type. Type 0xFFFF (DISPATCH_WILDCARD) is
// the wildcard of a group: a listener for it receives every type of the group.
// A group identifier is the base library's CRC-16 of the event class name; it
// is registered when the library defining the class is loaded.

enum { DISPATCH_WILDCARD = 0xFFFF };

class CHmiDispatchInfo {
public:
    static unsigned int encode(unsigned short group, unsigned short type)
    {
        return (static_cast<unsigned int>(group) << 16) | type;
    }
    static void decode(unsigned int info, unsigned short& group, unsigned short& type)
    {
        group = static_cast<unsigned short>(info >> 16);
        type = static_cast<unsigned short>(info & 0xFFFFU);
    }
    static unsigned short decodeType(unsigned int info) { return static_cast<unsigned short>(info & 0xFFFFU); }
    static unsigned short decodeGroup(unsigned int info) { return static_cast<unsigned short>(info >> 16); }

    // Group identifier of an event class name (the name must have static
    // lifetime: the registry keeps the pointer). 0 for a null or empty name.
    static unsigned short registerEventGroupID(const char* pEventGroupString);
    // The name registered first for a group, or null when the group is unknown.
    static const char* getEventGroupString(unsigned short group);
};

#endif
