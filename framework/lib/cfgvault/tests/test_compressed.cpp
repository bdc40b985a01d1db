// Store files with a compressed container (written by a host-side tool) are
// read; the store itself writes them stored.
#include "CArcKit.h"
#include "CArcKitUclImpl.h"
#include "CHmiBufferStream.h"
#include "CHmiFlashFS.h"
#include "CHmiRegStream.h"
#include "CTestTempDir.h"
#include "CfgVaultTestUtil.h"
#include "HmiStreamIO.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

namespace {

const unsigned int kBuild = 5;

TEST(CfgVaultCompressed, CompressedStoreFileIsRead)
{
    hmitest::CTestTempDir dir;
    const std::string base = dir.file("vault.ffs");

    // Payload: a tree with a repetitive record (compresses well), then session 41.
    CHmiAvlTree tree;
    std::vector<unsigned char> big(4000, 'x');
    tree.setRecord(3, big.data(), static_cast<unsigned int>(big.size()));
    tree.setRecord(CHmiFlashFS::BUILD_VERSION_KEY, &kBuild, sizeof kBuild);
    CHmiBufferStream payload;
    ASSERT_TRUE(tree.storeData(&payload));
    ASSERT_TRUE(writeUInt32(&payload, 41));

    CArcKitUclImpl ucl;
    CArcKit kit(&ucl);
    CHmiBufferStream block;
    int n = kit.compressBuffer(block, payload.getData(), payload.getLength(), IArcKit::eMethodNrv2d);
    ASSERT_GT(n, 0);
    ASSERT_LT(static_cast<unsigned int>(n), payload.getLength());
    cfgtest::Bytes body(block.getData(), block.getData() + n);

    // The container expands to the payload.
    CHmiRegStream container;
    unsigned char method = 1;
    container.write(&method, 1);
    container.write(body.data(), static_cast<unsigned int>(body.size()));
    CHmiBufferStream expanded;
    ASSERT_TRUE(container.uncompressTo(&expanded));
    EXPECT_TRUE(expanded == payload);

    // Any non-zero method byte counts as compressed.
    ASSERT_TRUE(hmitest::writeFile(base + ".1", cfgtest::makeStoreFile({}, 0, 0x7F, &body)));
    CHmiFlashFS fs(base.c_str(), kBuild);
    ASSERT_TRUE(fs.open(false));
    EXPECT_EQ(41u, fs.getSession());
    EXPECT_EQ(0, fs.getVersion());
    CHmiBufferStream rec;
    ASSERT_TRUE(fs.load(3, &rec));
    EXPECT_EQ(big.size(), rec.getLength());

    // Unchanged: nothing written. Forced: written stored, and read back.
    ASSERT_TRUE(fs.flush(false));
    EXPECT_FALSE(hmitest::exists(base + ".0"));
    ASSERT_TRUE(fs.flush(true));
    cfgtest::Bytes written = hmitest::readFile(base + ".0");
    ASSERT_GT(written.size(), 5u);
    EXPECT_EQ(0, written[4]);
    CHmiFlashFS::SFileInfo info;
    CHmiBufferStream image;
    EXPECT_EQ(CHmiFlashFS::eReadOk, CHmiFlashFS::readFile((base + ".0").c_str(), info, image));
    EXPECT_EQ(42u, info.nSession);
}

} // namespace
