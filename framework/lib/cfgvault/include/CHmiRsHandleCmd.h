/*
 * Packet of type eHandleCmd carrying m_nCmd as its 16-bit value and m_nHandle as its 32-bit value;
 * both default to 0, so a default-built packet is ready for load().
 */
#ifndef CHMI_RS_HANDLE_CMD_H
#define CHMI_RS_HANDLE_CMD_H
// CHmiRsHandleCmd (packet type 5): a 16-bit value, then a 32-bit value.
#include "CHmiRsPacket.h"

class CHmiRsHandleCmd : public CHmiRsPacket {
public:
    CHmiRsHandleCmd(unsigned short cmd = 0, unsigned int handle = 0)
        : CHmiRsPacket(eHandleCmd), m_nCmd(cmd), m_nHandle(handle) {}

    bool store(IHmiStream* s) const override;
    bool load(IHmiStream* s) override;

    unsigned short getCmd() const { return m_nCmd; }
    unsigned int getHandle() const { return m_nHandle; }

private:
    unsigned short m_nCmd;
    unsigned int m_nHandle;
};

#endif
