/*
 * Thin malloc and free wrappers; a zero-size request returns null without calling malloc.
 */
#include "KvzMemory.h"

#include <cstdlib>

namespace kvz {

void* kvz_malloc(size_t size)
{
    return size != 0 ? std::malloc(size) : nullptr;
}

void kvz_free(void* p)
{
    std::free(p);
}

} // namespace kvz
