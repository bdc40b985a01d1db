#ifndef CHMI_UNZIP_H
#define CHMI_UNZIP_H
// CHmiUnZip: decodes the compressed blocks that CArcKit writes (a 4-byte
// little-endian uncompressed length, then an NRV2D stream, 8-bit form).
#include "CHmiUnZipImpl.h"
#include "IArcKit.h"

class CHmiUnZip : public IArcKit {
public:
    // Always -1.
    int compressBuffer(IHmiBuffer& out, const void* data, unsigned int length, IArcKit::EMethod method) override;
    // Sizes 'out' to the length the block announces and decodes into it.
    // Returns the decoded length, or -1 ('out' is then empty).
    int uncompressBuffer(IHmiBuffer& out, const void* data, unsigned int length) override;

private:
    CHmiUnZipImpl m_impl;
};

#endif
