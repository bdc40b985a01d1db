#include "CArcKitTargetImpl.h"

unsigned int CArcKitTargetImpl::getSaveBufSize(unsigned int /*length*/) const
{
    return 0;
}

bool CArcKitTargetImpl::compress(const void* /*data*/, unsigned int /*length*/, void* /*out*/,
                                 unsigned int& /*outLength*/, IArcKit::EMethod /*method*/)
{
    return false;
}
