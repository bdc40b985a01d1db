#ifndef SYSET_PAGE_POSIX_H
#define SYSET_PAGE_POSIX_H
// Shared memory and named semaphores of the settings page, with interrupt
// retry and system-log lines on failure. Each wraps one call of the base
// library's platform layer.

extern "C" {

// Descriptor or -1. The page and the access object are readable and writable
// by their owner only.
int SYSETPAGE_OPEN_SHARED_MEMORY_RONLY(const char* name);
int SYSETPAGE_OPEN_SHARED_MEMORY_RWRITE(const char* name);
int SYSETPAGE_CREATE_SHARED_MEMORY(const char* name);
// 1 on success, 0 on failure.
int SYSETPAGE_RESIZE_SHARED_MEMORY(int fd, unsigned int size);
int SYSETPAGE_ERASE_SHARED_MEMORY(const char* name);
int SYSETPAGE_CLOSE_SHARED_MEMORY(int fd);
int SYSETPAGE_UNMAP_SHARED_MEMORY(void* address, unsigned int size);
// Size of the object behind fd in bytes, or -1.
long long SYSETPAGE_SIZE_OF_SHARED_MEMORY(int fd);
// Address, or null on failure: read-only private / read-write shared.
void* SYSETPAGE_MAP_SHARED_MEMORY_RONLY(int fd, unsigned int size);
void* SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(int fd, unsigned int size);

// Opens (creating when absent, owner only, value 1) a named semaphore; null on failure.
void* SYSET_OPEN_SEMAPHORE(const char* name);
// 1 on success, 0 on failure.
int SYSET_WAIT_FOR_UNLOCK_SEMAPHORE(void* sem);
// As above, waiting at most 'ms' milliseconds.
int SYSET_TIMED_WAIT_FOR_UNLOCK_SEMAPHORE(void* sem, unsigned int ms);
int SYSET_UNLOCK_SEMAPHORE(void* sem);
int SYSET_CLOSE_SEMAPHORE(void* sem);
int SYSET_GET_SEMAPHORE_VALUE(void* sem, int* value);
int SYSET_ERASE_SEMAPHORE(const char* name);

} // extern "C"

#endif
