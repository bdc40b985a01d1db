#include "Vector.h"

namespace kvz {

uint32_t gVectorExtBlockSize = 8;

} // namespace kvz
