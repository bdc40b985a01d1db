// HMI_WRITE_FIXTURES=1 writes fixtures/store.ffs instead of comparing with it.
// The store file of a registry with values of every type, compared byte for
// byte with the committed file, so every architecture writes and reads the
// same store.
#include "CCfgVault.h"
#include "CHmiBufferStream.h"
#include "CTestTempDir.h"
#include "HmiTestFiles.h"
#include "HmiTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const unsigned int kBuild = 77;
const unsigned int kOwner = 5;
const unsigned short kApp = 7;
const unsigned short kCarKey = 15;
const unsigned char kBlob[] = {0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF};
const std::string kFixture = std::string(FIXTURE_DIR) + "/store.ffs";

THmiString<unsigned short> wide(const char* text)
{
    THmiString<unsigned short> s;
    s.format("%s", text);
    return s;
}

} // namespace

// A fresh store flushed once: the base file with session 2, nothing in it that
// depends on time, process or memory.
TEST(CfgVaultFixture, StoreFileIsTheSameOnEveryArchitecture)
{
    hmitest::CTestTempDir dir;
    const std::string store = dir.file("reg");
    {
        CCfgVault reg(kBuild, "fixture", "", store.c_str(), 0);
        const unsigned int w = reg.regInit(kOwner, kApp, true, false);
        ASSERT_NE(HKEY_INVALID, w);
        const unsigned int ck = reg.regCarKeyOpen(w, kCarKey);
        ASSERT_NE(HKEY_INVALID, ck);
        ASSERT_TRUE(reg.regWriteUInt32(w, 0, 5));             // compact form
        ASSERT_TRUE(reg.regWriteUInt32(w, 1, 0x12345678u));   // long form
        ASSERT_TRUE(reg.regWriteUInt32(w, 1023, 0xFFFFFFFFu)); // highest sub key
        ASSERT_TRUE(reg.regWriteString(w, 2, wide("Radio 1")));
        ASSERT_TRUE(reg.regWriteBufferStream(w, 3, CHmiBufferStream(kBlob, sizeof kBlob)));
        ASSERT_TRUE(reg.regWriteUInt32(ck, 0, 0xABCDEFu));
        ASSERT_TRUE(reg.regWriteString(ck, 1, wide("")));
        ASSERT_TRUE(reg.regClose(ck));
        ASSERT_TRUE(reg.regKeyCommit(w));
        ASSERT_TRUE(reg.regFlush(false));
    }
    const hmitest::Bytes written = hmitest::readFile(store + ".ffs");
    ASSERT_FALSE(written.empty());
    EXPECT_FALSE(hmitest::exists(store + ".ffs.0"));
    EXPECT_EQ("", hmitest::compareWithFixture(kFixture, written));

    // The committed file read back by a registry of the same build.
    const std::string copy = dir.file("copy");
    ASSERT_TRUE(hmitest::writeFile(copy + ".ffs", hmitest::readFile(kFixture)));
    CCfgVault reg(kBuild, "fixture", "", copy.c_str(), 0);
    const unsigned int r = reg.regInit(kOwner, kApp, false, false);
    const unsigned int ck = reg.regCarKeyOpen(r, kCarKey);
    unsigned int v = 0;
    EXPECT_TRUE(reg.regReadUInt32(r, 0, v));
    EXPECT_EQ(5u, v);
    EXPECT_TRUE(reg.regReadUInt32(r, 1, v));
    EXPECT_EQ(0x12345678u, v);
    EXPECT_TRUE(reg.regReadUInt32(r, 1023, v));
    EXPECT_EQ(0xFFFFFFFFu, v);
    THmiString<unsigned short> text;
    EXPECT_TRUE(reg.regReadString(r, 2, text));
    EXPECT_TRUE(text == wide("Radio 1"));
    CHmiBufferStream data;
    EXPECT_TRUE(reg.regReadBufferStream(r, 3, data));
    ASSERT_EQ(sizeof kBlob, data.getLength());
    EXPECT_EQ(0, memcmp(kBlob, data.getData(), sizeof kBlob));
    EXPECT_TRUE(reg.regReadUInt32(ck, 0, v));
    EXPECT_EQ(0xABCDEFu, v);
    EXPECT_FALSE(reg.regReadUInt32(r, 4, v));
}
