#ifndef CHMI_RS_PACKET_H
#define CHMI_RS_PACKET_H
// CHmiRsPacket: base of the registry packets, binary records of registry data
// exchanged over a stream. Header: type (8 bits), a 16-bit value (0 at
// construction). Integers use writeUInt16/writeUInt32. store() and load()
// return whether every step succeeded.
class IHmiStream;

class CHmiRsPacket {
public:
    enum EPacketType { eHandleArray = 3, eDataRecord = 4, eHandleCmd = 5 };

    explicit CHmiRsPacket(unsigned char type) : m_nType(type), m_nValue(0) {}
    virtual ~CHmiRsPacket() {}

    virtual bool store(IHmiStream* s) const;
    virtual bool load(IHmiStream* s);

    unsigned char getType() const { return m_nType; }
    unsigned short getValue() const { return m_nValue; }
    void setValue(unsigned short v) { m_nValue = v; }

private:
    unsigned char m_nType;
    unsigned short m_nValue;
};

#endif
