#ifndef IARCKIT_IMPL_H
#define IARCKIT_IMPL_H
// IArcKitImpl: a compressor behind CArcKit.
#include "IArcKit.h"

class IArcKitImpl {
public:
    virtual ~IArcKitImpl() {}
    // Worst-case output size for 'length' input bytes; 0 when the
    // implementation cannot compress.
    virtual unsigned int getSaveBufSize(unsigned int length) const = 0;
    // Compresses 'data' into 'out'. 'outLength' is the capacity of 'out' on
    // entry and the produced size on return.
    virtual bool compress(const void* data, unsigned int length, void* out, unsigned int& outLength,
                          IArcKit::EMethod method) = 0;
};

#endif
