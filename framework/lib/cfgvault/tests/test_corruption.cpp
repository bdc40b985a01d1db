// Corruption: byte flips and truncations make a store file count as absent;
// opening then takes the other copy and never crashes.
#include "CCfgVault.h"
#include "CHmiBufferStream.h"
#include "CHmiFlashFS.h"
#include "CTestTempDir.h"
#include "CfgVaultTestUtil.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const unsigned int kBuild = 99;

// Value of application 1, sub key 0, or 0 when the store is empty.
unsigned int storedValue(const std::string& store)
{
    CCfgVault reg(kBuild, "c", "", store.c_str(), 0);
    unsigned int h = reg.regInit(1, 1, false, false);
    unsigned int v = 0;
    reg.regReadUInt32(h, 0, v);
    return v;
}

TEST(CfgVaultCorruption, DamagedCopyCountsAsAbsent)
{
    hmitest::CTestTempDir dir;
    const std::string store = dir.file("vault");
    const std::string files[3] = {store + ".ffs", store + ".ffs.0", store + ".ffs.1"};
    {
        // Base: value 1, ".0": value 2, ".1": value 3 (the newest).
        CCfgVault reg(kBuild, "c", "", store.c_str(), 0);
        unsigned int h = reg.regInit(1, 1, true, false);
        for (unsigned int v = 1; v <= 3; ++v) {
            ASSERT_TRUE(reg.regWriteUInt32(h, 0, v));
            THmiString<unsigned short> s;
            s.format("value %u with some text to give the file a body", v);
            ASSERT_TRUE(reg.regWriteString(h, 1, s));
            ASSERT_TRUE(reg.regKeyCommit(h));
            ASSERT_TRUE(reg.regFlush(false));
        }
    }
    cfgtest::Bytes original[3];
    for (int i = 0; i < 3; ++i) {
        original[i] = hmitest::readFile(files[i]);
        ASSERT_FALSE(original[i].empty());
    }
    auto restore = [&]() {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(hmitest::writeFile(files[i], original[i]));
        }
    };

    std::mt19937 rng(7);
    auto damage = [&](int file, bool truncate) {
        cfgtest::Bytes b = original[file];
        if (truncate) {
            b.resize(rng() % b.size());
        } else {
            unsigned int flips = 1 + rng() % 4;
            for (unsigned int i = 0; i < flips; ++i) {
                b[rng() % b.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
            }
        }
        ASSERT_TRUE(hmitest::writeFile(files[file], b));
        CHmiFlashFS::SFileInfo info;
        CHmiBufferStream image;
        EXPECT_NE(CHmiFlashFS::eReadOk, CHmiFlashFS::readFile(files[file].c_str(), info, image));
    };

    // damaged files -> value the store must show
    struct {
        int files[3];
        unsigned int expected;
    } cases[] = {
        {{2, -1, -1}, 2},  // newest copy damaged: ".0"
        {{1, -1, -1}, 3},  // older copy damaged: ".1" stays
        {{1, 2, -1}, 1},   // both numbered: the base file
        {{0, 1, 2}, 0},    // all: empty store
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 60 && !HasFailure(); ++round) {
            SCOPED_TRACE(round);
            restore();
            for (int f : c.files) {
                if (f >= 0) {
                    damage(f, round % 2 == 1);
                }
            }
            EXPECT_EQ(c.expected, storedValue(store));
        }
    }
}

} // namespace
