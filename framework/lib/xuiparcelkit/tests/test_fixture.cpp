// HMI_WRITE_FIXTURES=1 writes fixtures/parcel.bin instead of comparing with it.
// A parcel with every value kind, compared byte for byte with the committed
// parcel and read back from it, so that every architecture writes and reads
// the same parcels.
#include "HmiTestFiles.h"
#include "HmiTestFixture.h"
#include "Parcel.h"
#include "ParcelkitTestUtil.h"

#include <gtest/gtest.h>

#include <string>

TEST(ParcelkitFixture, ParcelIsTheSameOnEveryArchitecture)
{
    const std::string fixture = std::string(FIXTURE_DIR) + "/parcel.bin";
    kvz::Parcel p;
    ASSERT_TRUE(ptest::writeEveryKind(p));
    EXPECT_EQ("", hmitest::compareWithFixture(fixture, ptest::bytes(p)));

    const std::vector<unsigned char> stored = hmitest::readFile(fixture);
    ASSERT_FALSE(stored.empty());
    ptest::expectEveryKind(kvz::Parcel(stored.data(), static_cast<uint32_t>(stored.size())));
}
