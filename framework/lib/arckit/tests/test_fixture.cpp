// HMI_WRITE_FIXTURES=1 makes fixtures/infozip.zip with Info-ZIP zip instead of reading it.
// A committed archive of Info-ZIP zip with a stored and a deflated member,
// read the same on every architecture: names, methods, sizes, CRC-32 and the
// members' bytes.
#include "CArcKitCentralDirectory.h"
#include "CArcKitFileHeader.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CTestTempDir.h"
#include "HmiTestData.h"
#include "HmiTestFiles.h"
#include "HmiTestFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

namespace {

typedef std::vector<unsigned char> Bytes;

const std::string kFixture = std::string(FIXTURE_DIR) + "/infozip.zip";

struct SMember {
    const char* name;
    unsigned short method;
    Bytes content;
};

std::vector<SMember> members()
{
    const std::string plain = "a stored member\n";
    return {{"stored.txt", 0, Bytes(plain.begin(), plain.end())},
            {"docs/deflated.txt", 8, hmitest::textBytes(3000, 7)}};
}

// Info-ZIP with fixed modification times and without extra fields (-X), so
// that writing it again gives the same archive.
void writeFixture()
{
    hmitest::CTestTempDir dir("arckit-fixture");
    std::string cmd = "cd '" + dir.path() + "'";
    for (const SMember& m : members()) {
        dir.write(m.name, m.content);
        cmd += std::string(" && TZ=UTC touch -d '2020-01-02 03:04:06' ") + m.name + " && zip -q -X -D " +
               (m.method == 0 ? "-0" : "-9") + " out.zip " + m.name;
    }
    ASSERT_TRUE(dir.sh(cmd));
    ASSERT_TRUE(hmitest::writeFile(kFixture, dir.read("out.zip")));
}

} // namespace

TEST(ArcKitFixture, InfoZipArchiveReadsTheSameOnEveryArchitecture)
{
    if (hmitest::writingFixtures()) {
        writeFixture();
    }
    Bytes archive = hmitest::readFile(kFixture);
    ASSERT_FALSE(archive.empty()) << "no fixture " << kFixture;
    CHmiBufferStreamRO stream(archive.data(), static_cast<unsigned int>(archive.size()));
    std::unique_ptr<CArcKitCentralDirectory> dir(CArcKitCentralDirectory::createFromStream(&stream));
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->getFiles().getCount(), members().size());
    for (const SMember& m : members()) {
        SCOPED_TRACE(m.name);
        CArcKitFileHeader* header = dir->getFile(m.name);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->getCompressionMethod(), m.method);
        EXPECT_EQ(header->getUncompressedSize(), m.content.size());
        const unsigned int crc =
            static_cast<unsigned int>(crc32(0L, m.content.data(), static_cast<uInt>(m.content.size())));
        EXPECT_EQ(header->getCrc32(), crc);
        std::unique_ptr<CHmiBufferStream> content(header->getFileContent());
        ASSERT_TRUE(content);
        const Bytes got(content->getData(), content->getData() + content->getLength());
        EXPECT_EQ(got, m.content);
    }
}
