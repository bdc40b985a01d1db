/*
 * Allocates and reference-counts the blocks behind BasicString, each a header followed by the
 * characters. allocate hands out a block holding one reference, addRef and releaseRef change the
 * count atomically, and the release that drops it below one frees the block. The shared empty
 * header has a negative count, and releaseRef leaves it alone.
 */
#include "BasicString.h"

#include "KvzMemory.h"

namespace kvz {

SBasicStringInit _basicStringInitData = {{-1, 0, 0}, 0};

namespace basicstring_detail {

SBasicStringData* allocate(int32_t capacity, size_t charSize)
{
    if (capacity <= 0 || capacity > BasicString<char>::kMaxLength) {
        return nullptr;
    }
    // One extra character leaves room for the terminator; e.g. capacity 10 with 2-byte characters
    // needs the header plus 22 bytes.
    size_t bytes = sizeof(SBasicStringData) + (static_cast<size_t>(capacity) + 1U) * charSize;
    SBasicStringData* data = static_cast<SBasicStringData*>(kvz_malloc(bytes));
    if (data == nullptr) {
        return nullptr;
    }
    data->nRefs = 1;
    data->nLength = 0;
    data->nCapacity = capacity;
    return data;
}

void addRef(SBasicStringData* data)
{
    __atomic_fetch_add(&data->nRefs, 1, __ATOMIC_RELAXED);
}

void releaseRef(SBasicStringData* data)
{
    if (data->refs() < 0) {
        return; // the shared empty header is never counted
    }
    // Acquire-release ordering makes every owner's writes visible to the thread that frees the
    // block; addRef can be relaxed because its caller already holds a reference.
    if (__atomic_sub_fetch(&data->nRefs, 1, __ATOMIC_ACQ_REL) < 1) {
        kvz_free(data);
    }
}

} // namespace basicstring_detail

} // namespace kvz
