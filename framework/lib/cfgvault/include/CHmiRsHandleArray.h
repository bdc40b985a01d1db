#ifndef CHMI_RS_HANDLE_ARRAY_H
#define CHMI_RS_HANDLE_ARRAY_H
// CHmiRsHandleArray (packet type 3): a count (16 bits), then count entries of
// {32 bits, 32 bits, 8 bits, 8 bits, 8 bits}. An array of 0 entries does not load.
#include "CHmiRsPacket.h"

#include <vector>

class CHmiRsHandleArray : public CHmiRsPacket {
public:
    struct SEntry {
        unsigned int nOwner;
        unsigned int iHandle;
        unsigned char nApp;
        unsigned char nCarKey;
        unsigned char nFlags;
        bool operator==(const SEntry& o) const
        {
            return nOwner == o.nOwner && iHandle == o.iHandle && nApp == o.nApp && nCarKey == o.nCarKey &&
                   nFlags == o.nFlags;
        }
    };

    CHmiRsHandleArray() : CHmiRsPacket(eHandleArray) {}

    bool store(IHmiStream* s) const override;
    bool load(IHmiStream* s) override;

    // False when the array is full (65535 entries).
    bool add(const SEntry& e);
    unsigned short getCount() const { return static_cast<unsigned short>(m_entries.size()); }
    const SEntry& getAt(unsigned short i) const { return m_entries[i]; }
    void removeAll() { m_entries.clear(); }

private:
    std::vector<SEntry> m_entries;
};

#endif
