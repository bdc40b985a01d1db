#ifndef HMI_TEST_DATA_H
#define HMI_TEST_DATA_H
// Repeatable test contents: the same seed gives the same bytes.
#include <cstddef>
#include <vector>

namespace hmitest {

// Bytes that do not compress.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed);
// Words and line ends that compress like text.
std::vector<unsigned char> textBytes(size_t n, unsigned seed);

} // namespace hmitest

#endif
