#ifndef CARCKIT_H
#define CARCKIT_H
// CArcKit: the compressor front end. It writes compressed blocks
//
//   offset 0, 4 bytes: length of the uncompressed data, little-endian
//   offset 4         : NRV2D stream (8-bit bit-buffer form)
//
// through a pluggable IArcKitImpl (not owned; may be null, then every
// compression request fails). Decompression is CHmiUnZip's job.
#include "IArcKit.h"
#include "IArcKitImpl.h"

class IHmiStream;

class CArcKit : public IArcKit {
public:
    explicit CArcKit(IArcKitImpl* impl);

    // The block for 'data' in 'out'; returns its size, or -1 (and 'out' is
    // then empty when the implementation failed).
    int compressBuffer(IHmiBuffer& out, const void* data, unsigned int length, IArcKit::EMethod method) override;
    // Always -1.
    int uncompressBuffer(IHmiBuffer& out, const void* data, unsigned int length) override;

    // Whether the stream starts with a zip local header signature. The stream
    // is left at position 0 whatever the answer.
    static bool isZip(IHmiStream* stream);

private:
    IArcKitImpl* m_pImpl;
};

#endif
