// Files, file streams, images and dynamic libraries on a scratch folder.
#include "CTestTempDir.h"
#include "DynamicLibrary.h"
#include "File.h"
#include "FileStream.h"
#include "Image.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kvz;
using hmitest::CTestTempDir;

namespace {
// stat returns 0 only when the path can be looked up. The tests use this to see whether a failed
// open created a file.
bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
} // namespace

TEST(FileTest, OpenModesFollowTheFirstCreationBitAndTheAccessBits)
{
    CTestTempDir dir("pkfile");
    ASSERT_FALSE(dir.path().empty());
    const std::string present = dir.write("present", "0123456789");
    struct Case {
        const char* name;
        std::string path;
        uint32_t mode;
        bool opens;
        uint32_t sizeAfter;  // size of the file after the open
    };
    // The cases run in order against the same present file. The create-new failure still expects
    // 10 bytes, so the truncating case must stay last. Mode 36 equals 4 | 32, the same bits as the
    // open-existing case, which is why it fails on a missing file.
    const Case cases[] = {
        {"read-only on a missing file", dir.file("missing"), 36, false, 0},
        {"open-always creates", dir.file("made8"), 8 | 64, true, 0},
        {"open-existing keeps the bytes", present, 4 | 32, true, 10},
        {"create-new fails on an existing file", present, 1 | 64, false, 10},
        {"create-new makes a file", dir.file("made1"), 1 | 64, true, 0},
        {"truncate wins over open-always", present, 16 | 8 | 64, true, 0},
    };
    for (const Case& c : cases) {
        File f;
        // A fresh File for each case. Open must return the expected result, and isValid must agree
        // with it.
        EXPECT_EQ(f.open(c.path.c_str(), c.mode, File::ePermRead | File::ePermWrite), c.opens) << c.name;
        EXPECT_EQ(f.isValid(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(f.getSize(), c.sizeAfter) << c.name;
        }
    }
    // The failed read-only open must leave no file behind.
    EXPECT_FALSE(exists(dir.file("missing")));

    // Mode 2 truncates; permission bit 1 alone gives a read-only owner.
    dir.write("again", "abc");
    File t(dir.file("again").c_str(), 2 | 64);
    EXPECT_EQ(t.getSize(), 0U);
    File ro(dir.file("ro").c_str(), 8 | 64, File::ePermRead);
    ASSERT_TRUE(ro.isValid());
    struct stat st;
    ASSERT_EQ(stat(dir.file("ro").c_str(), &st), 0);
    // Only the permission bits are compared. With permission ePermRead alone, the owner gets read
    // (0400) and nobody gets anything else.
    EXPECT_EQ(st.st_mode & 0777, 0400U);
}

TEST(FileTest, ReadWriteTellAndASecondOpenIsRefused)
{
    CTestTempDir dir("pkfile");
    const std::string path = dir.file("data");
    FileStream out;
    ASSERT_TRUE(out.open(path.c_str(), 2 | 64));
    EXPECT_FALSE(out.open(path.c_str(), 2 | 64)) << "already open";
    uint32_t written = 0;
    EXPECT_TRUE(out.write2("hello", 5, &written));
    EXPECT_EQ(written, 5U);
    uint32_t pos = 0;
    EXPECT_TRUE(out.tell(pos));
    EXPECT_EQ(pos, 5U);
    // A read on a write-only descriptor fails and reports 0.
    char buf[16];
    // got starts at 99, so the check below proves read2 wrote 0 into it rather than leaving it
    // untouched.
    uint32_t got = 99;
    EXPECT_FALSE(out.read2(buf, 5, &got));
    EXPECT_EQ(got, 0U);
    // After close the stream is no longer valid, and a write on it fails instead of reaching the
    // old descriptor.
    out.close();
    EXPECT_FALSE(out.isValid());
    EXPECT_FALSE(out.write2("x", 1, &written));

    FileStream in(path.c_str(), 4 | 32);
    ASSERT_TRUE(in.isValid());
    // Asking for 16 bytes when only 5 exist returns false. It still reports the 5 bytes read and
    // fills them into buf.
    EXPECT_FALSE(in.read2(buf, 16, &got)) << "short read";
    EXPECT_EQ(got, 5U);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(in.getSize(), 5U);
}

TEST(FileTest, CreateAndDestroyCyclesLeaveNoDescriptorBehind)
{
    CTestTempDir dir("pkfile");
    const std::string path = dir.file("cycle");
    for (int i = 0; i < 1000; ++i) {
        // Each File is destroyed at the end of its iteration. If the destructor closes the
        // descriptor, only one is open at any time.
        File f(path.c_str(), 8 | 128);
        ASSERT_TRUE(f.isValid()) << "cycle " << i << ": descriptors run out when close is missed";
    }
}

TEST(ImageTest, LoadsFilesAndStaysUnloadedOnUnusablePaths)
{
    CTestTempDir dir("pkimg");
    std::vector<unsigned char> content(5000);
    // i * 7 truncated to a byte gives a repeating pattern, not a constant. A misplaced or dropped
    // byte in the 5000 therefore shows up in the comparison.
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<unsigned char>(i * 7U);
    }
    const std::string path = dir.write("pic.png", content);

    Image loaded(path.c_str());
    EXPECT_TRUE(loaded.isLoaded());
    ASSERT_EQ(loaded.getImageStream().size(), content.size());
    EXPECT_EQ(std::vector<unsigned char>(loaded.getImageStream().getBuffer(),
                                         loaded.getImageStream().getBuffer() + content.size()),
              content);

    // Three unusable paths: a missing file, a directory, and an empty string. Each must leave the
    // image unloaded, with an empty stream and a null buffer.
    for (const std::string& bad : {dir.file("missing.png"), dir.makeDirs("folder.png"), std::string()}) {
        Image img(bad.c_str());
        EXPECT_FALSE(img.isLoaded()) << bad;
        EXPECT_EQ(img.getImageStream().size(), 0U) << bad;
        EXPECT_EQ(img.getImageStream().getBuffer(), nullptr);
    }

    // Built from bytes, the image is not "loaded", but its stream reports the 10 bytes. Built from
    // another image's stream, it counts as loaded yet is not equal to the image loaded from the
    // path.
    Image fromBytes(content.data(), 10);
    EXPECT_FALSE(fromBytes.isLoaded());
    EXPECT_EQ(fromBytes.getImageStream().size(), 10U);
    Image fromStream(loaded.getImageStream());
    EXPECT_TRUE(fromStream.isLoaded());
    EXPECT_EQ(Image(path.c_str()), loaded) << "equal paths";
    EXPECT_FALSE(fromStream == loaded);

    Image later;
    // setImage only records the path. Nothing is read until load() is called.
    later.setImage(path.c_str());
    EXPECT_FALSE(later.isLoaded());
    EXPECT_TRUE(later.load());
    EXPECT_EQ(later.getImageStream().size(), content.size());
}

TEST(DynamicLibraryTest, LoadsOnceFindsSymbolsAndFrees)
{
    DynamicLibrary lib;
    EXPECT_EQ(lib.findSymbol("parcelkit_test_answer"), nullptr);
    ASSERT_TRUE(lib.load(PARCELKIT_TESTLIB));
    EXPECT_TRUE(lib.isLoaded());
    EXPECT_FALSE(lib.load(PARCELKIT_TESTLIB)) << "a second load without free";
    // The symbol is cast to a function taking nothing and returning int. The test library's
    // function returns 42.
    auto fn = reinterpret_cast<int (*)()>(lib.findSymbol("parcelkit_test_answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(lib.findSymbol("no_such_symbol"), nullptr);
    lib.free();
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_TRUE(lib.load(PARCELKIT_TESTLIB));

    // The path constructor tries to load at once. A missing file leaves the library unloaded.
    DynamicLibrary missing("/nonexistent/libnothing.so");
    EXPECT_FALSE(missing.isLoaded());
}
