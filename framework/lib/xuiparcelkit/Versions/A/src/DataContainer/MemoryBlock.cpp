/*
 * Keeps a singly linked list of heap blocks, each a MemoryBlock header followed by room for count
 * elements. alloc prepends each new block to the caller's head pointer. free releases the block it
 * is called on and every block after it, so calling it on the head empties the list.
 */
#include "MemoryBlock.h"

#include "KvzMemory.h"

#include <cstdint>

namespace kvz {

MemoryBlock* MemoryBlock::alloc(MemoryBlock*& head, size_t count, size_t elementSize)
{
    // Zero sizes and totals that would overflow size_t give nullptr without touching head.
    if (count == 0 || elementSize == 0 || count > (SIZE_MAX - sizeof(MemoryBlock)) / elementSize) {
        return nullptr;
    }
    MemoryBlock* block = static_cast<MemoryBlock*>(kvz_malloc(sizeof(MemoryBlock) + count * elementSize));
    if (block == nullptr) {
        return nullptr;
    }
    block->m_pNext = head;
    head = block;
    return block;
}

void MemoryBlock::free()
{
    MemoryBlock* block = this;
    while (block != nullptr) {
        MemoryBlock* next = block->m_pNext;
        kvz_free(block);
        block = next;
    }
}

} // namespace kvz
