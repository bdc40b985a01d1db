#ifndef IARCKIT_H
#define IARCKIT_H
// IArcKit: compression and decompression of whole buffers.
//
// Both operations return the number of bytes produced into 'out', or -1.
#include "IHmiBuffer.h"

class IArcKit {
public:
    // Compression methods. The registry store asks for eMethodNrv2d (1); other
    // values have no meaning for the implementations of this library.
    enum EMethod {
        eMethodNone = 0,
        eMethodNrv2d = 1
    };

    virtual ~IArcKit() {}
    virtual int compressBuffer(IHmiBuffer& out, const void* data, unsigned int length, IArcKit::EMethod method) = 0;
    virtual int uncompressBuffer(IHmiBuffer& out, const void* data, unsigned int length) = 0;
};

#endif
