#ifndef CHMI_RS_APPLICATION_H
#define CHMI_RS_APPLICATION_H
// CHmiRsApplication (packet type given at construction): a 16-bit value, an
// 8-bit value, then the image of an application's values (CHmiRegTree).
#include "CHmiRegTree.h"
#include "CHmiRsPacket.h"

class CHmiRsApplication : public CHmiRsPacket {
public:
    explicit CHmiRsApplication(unsigned char type, unsigned short app = 0, unsigned char flags = 0)
        : CHmiRsPacket(type), m_nApp(app), m_nFlags(flags) {}

    bool store(IHmiStream* s) const override;
    bool load(IHmiStream* s) override;

    unsigned short getApp() const { return m_nApp; }
    unsigned char getFlags() const { return m_nFlags; }
    CHmiRegTree& getTree() { return m_tree; }
    const CHmiRegTree& getTree() const { return m_tree; }

private:
    unsigned short m_nApp;
    unsigned char m_nFlags;
    CHmiRegTree m_tree;
};

#endif
