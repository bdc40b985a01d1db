#ifndef CMXB_BINARY_STREAM_H
#define CMXB_BINARY_STREAM_H
// CMxbBinaryStream: coding blocks and service numbers from the settings page
// (which the process must have attached), falling back to the built-in
// defaults when the page lacks an item.
#include "IBinaryStream.h"

class CMxbBinaryStream : public IBinaryStream {
public:
    explicit CMxbBinaryStream(unsigned short dataVersion) : m_nDataVersion(dataVersion) {}

    bool openCodingBlock(const CODING_FEATURE* feature) override;
    unsigned int getCodingBlockSize() const override;
    bool readCodingBlock(void* buffer, unsigned int length) override;
    void getTelefonNumberEmergencyServices(THmiString<char>& number) override;
    void getTelefonNumberLocalDealer(THmiString<char>& number) override;
    void getTelefonNumberPasso(THmiString<char>& number) override;
    void getTelefonNumberHotline(THmiString<char>& number) override;
    void getTelefonNumberSDARS(THmiString<char>& number) override;

    bool getCodingFromSyset2(unsigned int id, void* buffer, unsigned int length);
    // Reads item 'id' into 'buffer' (at most 'length' bytes); an item the
    // page lacks comes from the defaults. Failures are reported; true only
    // when exactly 'length' bytes of the item or its default were delivered.
    static bool getCodingFromSyset2(unsigned int id, void* buffer, unsigned int length, unsigned short dataVersion);

    // The settings item and block length of a CAF; false for an unknown CAF.
    static bool blockOfCaf(unsigned short cafId, unsigned int& item, unsigned int& length);

private:
    void readNumber(unsigned int id, unsigned int maxLength, THmiString<char>& number);

    unsigned short m_nCafId = 0;
    unsigned short m_nDataVersion;
};

#endif
