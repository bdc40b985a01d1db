#ifndef CARCKIT_UCL_IMPL_H
#define CARCKIT_UCL_IMPL_H
// CArcKitUclImpl: the host-side compressor behind CArcKit, over UCL's NRV2D
// compressor. Produces 8-bit-form streams that CHmiUnZip decodes. Lives in
// the static library arckit_ucl, for hosts, tools and tests; the target keeps
// using CArcKitTargetImpl.
#include "IArcKitImpl.h"

class CArcKitUclImpl : public IArcKitImpl {
public:
    // 'level' is UCL's compression level, 1 (fastest) to 10 (best).
    explicit CArcKitUclImpl(int level = 7);

    // UCL's worst case: length + length / 8 + 256; 0 beyond what fits.
    unsigned int getSaveBufSize(unsigned int length) const override;
    // Only eMethodNrv2d is produced; other methods fail.
    bool compress(const void* data, unsigned int length, void* out, unsigned int& outLength,
                  IArcKit::EMethod method) override;

    int getLevel() const { return m_iLevel; }

private:
    int m_iLevel;
};

#endif
