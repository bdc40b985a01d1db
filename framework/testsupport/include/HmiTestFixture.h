#ifndef HMI_TEST_FIXTURE_H
#define HMI_TEST_FIXTURE_H
// Fixture files of the format tests: bytes a library writes, committed in the
// repository and compared on every architecture the suite runs on. With the
// environment variable HMI_WRITE_FIXTURES=1 the tests write their fixture
// files instead of comparing (done once, then the files are committed).
#include <string>
#include <vector>

namespace hmitest {

// True when HMI_WRITE_FIXTURES=1: the fixture files are to be (re)written.
bool writingFixtures();

// Compares 'actual' with the fixture file at 'path' byte for byte; writes the
// file instead when writingFixtures(). Empty when equal (or written), else a
// description with the first differing offset and both bytes there.
std::string compareWithFixture(const std::string& path, const std::vector<unsigned char>& actual);

} // namespace hmitest

#endif
