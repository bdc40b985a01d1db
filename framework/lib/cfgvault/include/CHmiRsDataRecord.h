#ifndef CHMI_RS_DATA_RECORD_H
#define CHMI_RS_DATA_RECORD_H
// CHmiRsDataRecord (packet type 4): key (32 bits), length (32 bits), then
// length bytes. The packet keeps its own copy of the data.
#include "CHmiRsPacket.h"

#include <vector>

class CHmiRsDataRecord : public CHmiRsPacket {
public:
    CHmiRsDataRecord() : CHmiRsPacket(eDataRecord), m_nKey(0) {}
    CHmiRsDataRecord(unsigned int key, const void* pData, unsigned int nLength);

    bool store(IHmiStream* s) const override;
    bool load(IHmiStream* s) override;

    unsigned int getKey() const { return m_nKey; }
    const unsigned char* getData() const { return m_data.empty() ? nullptr : m_data.data(); }
    unsigned int getLength() const { return static_cast<unsigned int>(m_data.size()); }

private:
    unsigned int m_nKey;
    std::vector<unsigned char> m_data;
};

#endif
