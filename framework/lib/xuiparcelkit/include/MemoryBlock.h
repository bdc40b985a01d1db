#ifndef KVZ_MEMORY_BLOCK_H
#define KVZ_MEMORY_BLOCK_H
// MemoryBlock: a singly linked chain of raw blocks, each a link word followed
// by count x elementSize bytes. Map carves its nodes from such blocks.
#include <cstddef>

namespace kvz {

// Aligned so that the element area behind the link word suits any value type.
class alignas(std::max_align_t) MemoryBlock {
public:
    // Allocates a block and links it in front of 'head'. Null when the heap
    // refuses or the size would overflow; 'head' is then unchanged.
    static MemoryBlock* alloc(MemoryBlock*& head, size_t count, size_t elementSize);
    // The element area of this block.
    void* data() { return this + 1; }
    MemoryBlock* next() const { return m_pNext; }
    // Releases this block and every block linked behind it.
    void free();

private:
    MemoryBlock* m_pNext;
};

} // namespace kvz

#endif
