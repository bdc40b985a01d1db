#ifndef CARCKIT_TARGET_IMPL_H
#define CARCKIT_TARGET_IMPL_H
// CArcKitTargetImpl: the target's compressor, which compresses nothing:
// getSaveBufSize is 0 and compress fails.
#include "IArcKitImpl.h"

class CArcKitTargetImpl : public IArcKitImpl {
public:
    unsigned int getSaveBufSize(unsigned int length) const override;
    bool compress(const void* data, unsigned int length, void* out, unsigned int& outLength,
                  IArcKit::EMethod method) override;
};

#endif
