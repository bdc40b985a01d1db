#ifndef KVZ_MEMORY_H
#define KVZ_MEMORY_H
// Heap access of the remote-HMI core: every container and string of the
// library allocates through these two calls.
#include <cstddef>

namespace kvz {

// Null when the heap refuses (or for a size of 0).
void* kvz_malloc(size_t size);
// Null is accepted and ignored.
void kvz_free(void* p);

} // namespace kvz

#endif
