#ifndef CHMI_UNZIP_H
#define CHMI_UNZIP_H
// CHmiUnZip: decodes the compressed blocks that CArcKit writes (a 4-byte
// little-endian uncompressed length, then an NRV2D stream, 8-bit form).
#include "CHmiUnZipImpl.h"
#include "IArcKit.h"

class CHmiUnZip : public IArcKit {
public:
    // Largest uncompressed length a block may announce (256 MiB). A block
    // announcing more is refused with a report before anything is allocated.
    static const unsigned int MAX_UNCOMPRESSED_LENGTH = 0x10000000u;

    // Always -1.
    int compressBuffer(IHmiBuffer& out, const void* data, unsigned int length, IArcKit::EMethod method) override;
    // Decodes the block into 'out'. Memory follows the decoded data, not the
    // announced length: decoding starts in a scratch buffer sized by the
    // block and grows it only while the output keeps coming; 'out' receives
    // exactly the decoded bytes. Returns the decoded length, or -1 ('out' is
    // then empty) for a block that does not decode completely to exactly the
    // length it announces, announces 0, or announces more than the limit.
    int uncompressBuffer(IHmiBuffer& out, const void* data, unsigned int length) override;

private:
    CHmiUnZipImpl m_impl;
};

#endif
