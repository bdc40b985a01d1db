#ifndef CHMI_REG_STREAM_H
#define CHMI_REG_STREAM_H
// CHmiRegStream: the container of a store file's payload.
//
//   byte 0      method: 0 = stored, anything else = compressed
//   bytes 1..   stored: the payload; compressed: a compressed block
//               (4-byte little-endian payload length, then NRV2D data)
#include "CHmiBufferStream.h"

class CHmiRegStream : public CHmiBufferStream {
public:
    enum EMethod { eStored = 0, eCompressed = 1 };

    // Replaces the container with the payload; compressed only when asked and
    // when compression gives fewer bytes. False for null or empty data (the
    // container is then empty). Rewinds.
    bool compressFrom(const void* pData, unsigned int nLength, bool bCompress);
    // Writes the expanded payload to pOut and rewinds pOut and the container.
    // False when the container holds no payload or the expansion fails.
    bool uncompressTo(IHmiStream* pOut);
};

#endif
