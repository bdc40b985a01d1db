#ifndef HMI_TEST_FILES_H
#define HMI_TEST_FILES_H
// Whole-file reads and writes, and bounded reads from a descriptor, for tests.
#include <cstddef>
#include <string>
#include <vector>

namespace hmitest {

typedef std::vector<unsigned char> Bytes;

// The whole file; empty when it cannot be read.
Bytes readFile(const std::string& path);
std::string readText(const std::string& path);
// Replaces the file with 'data' (the folders on the way are made); false on any failure.
bool writeFile(const std::string& path, const Bytes& data);
bool writeText(const std::string& path, const std::string& text);
// True when something (file, folder, link target) is at the path.
bool exists(const std::string& path);

// The descriptors a process has open (pid 0: this one); 0 when it cannot be told.
size_t countOpenFds(int pid = 0);

// Reads exactly n bytes from fd within timeoutMs; false on time-out, end or error.
bool readExact(int fd, void* p, size_t n, int timeoutMs);

} // namespace hmitest

#endif
