/*
 * Compares library output with committed fixture files, or writes them instead when
 * HMI_WRITE_FIXTURES is exactly "1"; the returned text is empty on success and otherwise says what
 * differs.
 */
#include "HmiTestFixture.h"

#include "HmiTestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hmitest {

bool writingFixtures()
{
    const char* value = getenv("HMI_WRITE_FIXTURES");
    return value != nullptr && strcmp(value, "1") == 0;
}

namespace {

std::string hexByte(const Bytes& b, size_t at)
{
    // Past the end of one side the byte is named "end of data", which is how a length difference
    // shows.
    if (at >= b.size()) {
        return "end of data";
    }
    char text[8];
    snprintf(text, sizeof text, "0x%02X", b[at]);
    return text;
}

} // namespace

std::string compareWithFixture(const std::string& path, const Bytes& actual)
{
    if (writingFixtures()) {
        return writeFile(path, actual) ? std::string() : "cannot write the fixture " + path;
    }
    // exists is checked first because readFile gives empty bytes both for a missing and for an
    // empty file.
    if (!exists(path)) {
        return "no fixture " + path + " (HMI_WRITE_FIXTURES=1 writes it)";
    }
    const Bytes expected = readFile(path);
    if (expected == actual) {
        return std::string();
    }
    size_t at = 0;
    // Example: fixture {1,2,3,4} against {1,2} stops at offset 2, reported as fixture 0x03,
    // written end of data.
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    return path + ": first difference at offset " + std::to_string(at) + " (fixture " + hexByte(expected, at) +
           ", written " + hexByte(actual, at) + "); fixture " + std::to_string(expected.size()) + " bytes, written " +
           std::to_string(actual.size());
}

} // namespace hmitest
