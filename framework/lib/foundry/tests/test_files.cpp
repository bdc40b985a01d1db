// Files, cached file streams and mapped files.
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiCachedFileStream.h"
#include "CHmiMemoryStream.h"
#include "COSFile.h"
#include "COSMemoryMappedFile.h"
#include "CTestTempDir.h"
#include "HmiPlatform.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary directory, and SetUp stops the test if it could not be made.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.path().empty()); }
    std::string path(const char* name) const { return m_dir.file(name); }
    // Returns the nine permission bits, or 0xFFFF when stat fails, a value no mode comparison can
    // match.
    static unsigned int permissions(const std::string& p)
    {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
    }

    hmitest::CTestTempDir m_dir{"foundry_files"};
};

TEST_F(FilesTest, FileModesAndOperations)
{
    std::string p = path("a.bin");
    COSFile f;
    EXPECT_FALSE(f.open(p.c_str(), COSFile::eReadOnly)); // missing
    EXPECT_FALSE(COSFile::exist(p.c_str()));

    // ePrivate makes the new file 0600.
    ASSERT_TRUE(f.open(p.c_str(), COSFile::eCreateWrite | COSFile::ePrivate));
    EXPECT_EQ(permissions(p), 0600u);
    EXPECT_EQ(f.write("hello world", 11), 11);
    EXPECT_TRUE(f.sync());
    EXPECT_EQ(f.getSize(), 11);
    EXPECT_TRUE(f.close());
    // A second close on an already closed file returns false.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(COSFile::exist(p.c_str()));
    EXPECT_FALSE(COSFile::exist(m_dir.path().c_str())); // a directory is no file
    EXPECT_TRUE(COSFile::syncDirectoryOf(p.c_str()));
    // Syncing fails when the parent directory does not exist and when no path is given.
    EXPECT_FALSE(COSFile::syncDirectoryOf((m_dir.path() + "/no/such/folder/file").c_str()));
    EXPECT_FALSE(COSFile::syncDirectoryOf(nullptr));

    // The raw value is pinned so the following open, which passes the number directly, is known to
    // mean read-only.
    ASSERT_EQ(COSFile::eReadOnly, 36);
    ASSERT_TRUE(f.open(p.c_str(), 36, 1));
    char buf[32] = {};
    EXPECT_EQ(f.write("x", 1), -1); // read-only
    EXPECT_TRUE(f.seek(6));
    // From offset 6 of the 11 bytes only 5 remain, and buf was zeroed, so the result is a
    // terminated string.
    EXPECT_EQ(f._read(buf, 32), 5);
    EXPECT_STREQ(buf, "world");
    // At the end a read returns 0, not -1.
    EXPECT_EQ(f.read(buf, 32), 0);
    EXPECT_FALSE(f.seek(-1));
    f.close();

    // Append and in-place update keep what is there.
    ASSERT_TRUE(f.open(p.c_str(), COSFile::eWrite | COSFile::eAppend));
    EXPECT_EQ(f.write("!", 1), 1);
    f.close();
    EXPECT_EQ(hmitest::readText(p), "hello world!");

    // The rejected modes are no mode at all, eBinary without read or write, and truncate or append
    // combined with reading only.
    const unsigned int badModes[] = {0, COSFile::eBinary, COSFile::eRead | COSFile::eTruncate,
                                     COSFile::eRead | COSFile::eAppend};
    for (unsigned int mode : badModes) {
        EXPECT_FALSE(f.open(p.c_str(), mode)) << mode;
    }
    // A failed open leaves the object closed, so read and getSize report -1.
    EXPECT_FALSE(f.open(m_dir.path().c_str(), COSFile::eReadOnly));
    EXPECT_EQ(f.read(buf, 1), -1);
    EXPECT_EQ(f.getSize(), -1);

    EXPECT_TRUE(deleteFile(p.c_str()));
    // Deleting a file that is already gone returns false.
    EXPECT_FALSE(deleteFile(p.c_str()));
    EXPECT_FALSE(COSFile::exist(p.c_str()));
}

TEST_F(FilesTest, NewFilesArePrivateOnlyWhenAsked)
{
    // With umask 022 a plain new file comes out 0644, so the 0600 of priv can only come from
    // ePrivate, which the cached stream passes on like COSFile.
    mode_t old = umask(022);
    COSFile f;
    ASSERT_TRUE(f.open(path("pub").c_str(), COSFile::eCreateWrite));
    f.close();
    CHmiCachedFileStream s(1, 512);
    ASSERT_TRUE(s.open(path("priv").c_str(), COSFile::eCreateWrite | COSFile::ePrivate));
    s.close();
    umask(old);
    EXPECT_EQ(permissions(path("pub")), 0644u);
    EXPECT_EQ(permissions(path("priv")), 0600u);
}

// Random reads, writes and seeks through small caches, checked against an
// in-memory model, then against the file itself.
TEST_F(FilesTest, CachedStreamMatchesAModel)
{
    struct SCase {
        int blocks;
        unsigned int blockSize;
    } cases[] = {{1, 512}, {4, 1024}, {2, 7}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.blockSize);
        std::string p = path("cached.bin");
        // File and model start with the same 1500 bytes, so writes update existing data in place.
        hmitest::writeText(p, std::string(1500, 'i')); // existing content to update in place
        CHmiBufferStream model(std::string(1500, 'i').data(), 1500);
        CHmiCachedFileStream s(c.blocks, c.blockSize);
        ASSERT_TRUE(s.open(p.c_str(), COSFile::eRead | COSFile::eWrite));

        unsigned int rnd = 12345;
        // A fixed seed makes the 400 steps the same on every run.
        auto next = [&rnd](unsigned int n) {
            rnd = rnd * 1103515245u + 12345u;
            return (rnd >> 8) % n;
        };
        for (int step = 0; step < 400; ++step) {
            unsigned int op = next(3);
            if (op == 0) {
                // Targets reach 3199, well past the initial 1500 bytes, so later writes can extend
                // the file across a gap the model must agree on.
                long to = static_cast<long>(next(3200));
                ASSERT_EQ(s.seek(to, IHmiStream::eSeekBegin), model.seek(to, IHmiStream::eSeekBegin));
            } else if (op == 1) {
                unsigned int n = next(1300);
                std::string data(n, static_cast<char>('a' + step % 26));
                ASSERT_EQ(s.write(data.data(), n), model.write(data.data(), n)) << step;
            } else {
                unsigned int n = next(1300);
                std::string a(n, '\0'), b(n, '\0');
                int ra = s.read(&a[0], n);
                ASSERT_EQ(ra, model.read(&b[0], n)) << step;
                // Only the bytes the read reported are compared.
                ASSERT_EQ(a.substr(0, ra), b.substr(0, ra)) << step;
            }
            ASSERT_EQ(s.tell(), model.tell());
            ASSERT_EQ(s.getSize(), model.getSize());
        }
        // Closing writes out the cached blocks, and the file must then equal the model byte for
        // byte.
        ASSERT_TRUE(s.close());
        EXPECT_EQ(hmitest::readText(p), std::string(reinterpret_cast<const char*>(model.getData()), model.getLength()));
    }
}

TEST_F(FilesTest, CachedStreamAccessRules)
{
    std::string p = path("c.bin");
    CHmiCachedFileStream s(4, 1024);
    EXPECT_FALSE(s.open(p.c_str(), COSFile::eReadOnly)); // missing
    // Before any open, read returns -1 and flush returns false.
    EXPECT_EQ(s.read(nullptr, 0), -1);
    EXPECT_FALSE(s.flush());

    ASSERT_TRUE(s.open(p.c_str(), COSFile::eCreateWrite));
    char buf[8];
    EXPECT_EQ(s.read(buf, 1), -1); // write-only
    EXPECT_TRUE(s.seek(3, IHmiStream::eSeekBegin));
    // Writing at offset 3 of an empty file makes it 5 bytes long, with the first three bytes zero.
    EXPECT_EQ(s.write("xy", 2), 2);
    EXPECT_EQ(s.getSize(), 5);
    EXPECT_TRUE(s.flush());
    EXPECT_EQ(hmitest::readText(p), std::string("\0\0\0xy", 5));
    EXPECT_TRUE(s.sync());
    EXPECT_TRUE(s.close());
    EXPECT_FALSE(s.close());

    ASSERT_TRUE(s.open(p.c_str(), COSFile::eReadOnly));
    EXPECT_EQ(s.write("z", 1), -1);
    // In read-only mode a seek past the 5-byte end fails.
    EXPECT_FALSE(s.seek(6, IHmiStream::eSeekBegin));
    // Two back from the end is offset 3, which leaves "xy" to read; the next read finds the end
    // and returns 0.
    EXPECT_TRUE(s.seek(-2, IHmiStream::eSeekEnd));
    EXPECT_EQ(s.read(buf, 8), 2);
    EXPECT_EQ(s.read(buf, 8), 0);
    EXPECT_TRUE(s.close());

    // Appending starts at the end; a truncating open empties.
    ASSERT_TRUE(s.open(p.c_str(), COSFile::eWrite | COSFile::eAppend));
    EXPECT_EQ(s.tell(), 5);
    EXPECT_EQ(s.write("!", 1), 1);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(hmitest::readText(p), std::string("\0\0\0xy!", 6));
    // eCreateWrite truncates, so the reopened file is empty.
    ASSERT_TRUE(s.open(p.c_str(), COSFile::eCreateWrite));
    EXPECT_EQ(s.getSize(), 0);
}

// Offsets near the limits of 'long' (on a 32-bit target: any offset read from
// a 32-bit file field) against every seekable stream: a target beyond what
// 'long' holds fails and leaves the position where it was.
TEST_F(FilesTest, SeekTargetsBeyondTheRangeOfLongFail)
{
    const std::string text = "abcdefgh";
    std::string p = path("seek.bin");
    hmitest::writeText(p, text);
    unsigned char mem[16] = {};
    std::memcpy(mem, text.data(), 8);
    CHmiBufferStream buffer(text.data(), 8);
    CHmiBufferStreamRO view(text.data(), 8);
    CHmiMemoryStream memory(mem, sizeof(mem), 8);
    CHmiCachedFileStream readOnly(1, 512), writable(2, 512);
    ASSERT_TRUE(readOnly.open(p.c_str(), COSFile::eReadOnly));
    ASSERT_TRUE(writable.open(p.c_str(), COSFile::eRead | COSFile::eWrite));
    struct SStream {
        const char* name;
        IHmiStream* stream;
    } streams[] = {{"buffer", &buffer}, {"read-only view", &view}, {"memory", &memory},
                   {"file", &readOnly}, {"writable file", &writable}};
    // From position 3 in an 8-byte stream, LONG_MAX - 2 ahead is LONG_MAX + 1, one past what long
    // holds. LONG_MAX - 7 from the end is also LONG_MAX + 1. LONG_MIN + 2 from 3 lands below zero.
    struct SSeek {
        long offset;
        IHmiStream::ESeek from;
    } overflowing[] = {{LONG_MAX, IHmiStream::eSeekCurrent}, {LONG_MAX, IHmiStream::eSeekEnd},
                       {LONG_MAX - 2, IHmiStream::eSeekCurrent}, {LONG_MAX - 7, IHmiStream::eSeekEnd},
                       {LONG_MIN, IHmiStream::eSeekCurrent}, {LONG_MIN, IHmiStream::eSeekEnd},
                       {LONG_MIN + 2, IHmiStream::eSeekCurrent}};
    for (const SStream& s : streams) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.stream->seek(3, IHmiStream::eSeekBegin));
        for (const SSeek& k : overflowing) {
            SCOPED_TRACE(k.offset);
            EXPECT_FALSE(s.stream->seek(k.offset, k.from));
            // A failed seek must leave the position at 3.
            EXPECT_EQ(s.stream->tell(), 3);
        }
        // Still usable from where it was.
        EXPECT_TRUE(s.stream->seek(-1, IHmiStream::eSeekCurrent));
        char c = 0;
        EXPECT_EQ(s.stream->read(&c, 1), 1);
        EXPECT_EQ(c, 'c');
    }
    // A writable file may stand at the very last position 'long' holds, but
    // no write carries it further.
    ASSERT_TRUE(writable.seek(LONG_MAX, IHmiStream::eSeekBegin));
    EXPECT_FALSE(writable.seek(1, IHmiStream::eSeekCurrent));
    // A one-byte write at LONG_MAX would end past it, so it fails without moving the position,
    // growing the file or changing its contents.
    EXPECT_EQ(writable.write("x", 1), -1);
    EXPECT_EQ(writable.tell(), LONG_MAX);
    EXPECT_EQ(writable.getSize(), 8);
    EXPECT_TRUE(writable.close());
    EXPECT_EQ(hmitest::readText(p), text);
}

TEST_F(FilesTest, DestructorWritesCachedData)
{
    std::string p = path("d.bin");
    {
        // There is no close: leaving the scope must write the 7 pending bytes.
        CHmiCachedFileStream s(1, 512);
        ASSERT_TRUE(s.open(p.c_str(), COSFile::eCreateWrite));
        ASSERT_EQ(s.write("pending", 7), 7);
    }
    EXPECT_EQ(hmitest::readText(p), "pending");
}

TEST_F(FilesTest, MemoryMappedFile)
{
    std::string p = path("m.bin");
    hmitest::writeText(p, "mapped bytes");
    COSMemoryMappedFile m;
    EXPECT_FALSE(m.isInitialized());
    ASSERT_TRUE(m.load(p.c_str()));
    EXPECT_TRUE(m.isInitialized());
    ASSERT_EQ(m.getSize(), 12u);
    EXPECT_EQ(std::string(static_cast<const char*>(m.getData()), 12), "mapped bytes");

    std::string e = path("empty.bin");
    hmitest::writeText(e, "");
    // An empty file loads as initialised, but with size 0 and no data pointer.
    ASSERT_TRUE(m.load(e.c_str()));
    EXPECT_TRUE(m.isInitialized());
    EXPECT_EQ(m.getSize(), 0u);
    EXPECT_EQ(m.getData(), nullptr);

    // A failed load drops the earlier mapping and leaves the object uninitialised.
    EXPECT_FALSE(m.load(path("missing").c_str()));
    EXPECT_FALSE(m.isInitialized());
    EXPECT_EQ(m.getData(), nullptr);
    EXPECT_FALSE(m.load(m_dir.path().c_str()));
    ASSERT_TRUE(m.load(p.c_str()));
    // unmap resets the object to the uninitialised, empty state.
    m.unmap();
    EXPECT_FALSE(m.isInitialized());
    EXPECT_EQ(m.getSize(), 0u);
}

// An output descriptor is the journal only when JOURNAL_STREAM names its
// device and inode; a variable that is set, but names another stream or is
// not two decimal numbers, does not make it one.
TEST_F(FilesTest, JournalStreamIsTheOneItsDeviceAndInodeName)
{
    const std::string p = path("stream.log");
    ASSERT_TRUE(hmitest::writeText(p, ""));
    // A real descriptor supplies a device and inode to write into JOURNAL_STREAM.
    const int fd = open(p.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    const std::string dev = std::to_string(st.st_dev);
    const std::string ino = std::to_string(st.st_ino);
    // DEV, INO and their +1 forms in these texts are placeholders, replaced below by the
    // descriptor's own numbers.
    struct {
        const char* value;  // null: not set
        bool bJournal;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"DEV:INO", true},
        {"DEV:INO+1", false},      // another inode on the same device
        {"DEV+1:INO", false},      // the same inode number on another device
        {"DEV", false},
        {"DEV:", false},
        {":INO", false},
        {"DEV:INO:", false},
        {" DEV:INO", false},
        {"DEV:INOx", false},
        {"DEV:-INO", false},
        {"DEV:99999999999999999999999", false},  // over 64 bits
    };
    const char* saved = getenv("JOURNAL_STREAM");
    // The getenv text is copied because setenv below may overwrite or free it.
    const std::string kept = saved != nullptr ? saved : "";
    for (const auto& c : cases) {
        std::string value = c.value != nullptr ? c.value : "";
        // Replaces the first occurrence of name with the number.
        auto put = [&value](const std::string& name, const std::string& number) {
            const size_t at = value.find(name);
            if (at != std::string::npos) {
                value.replace(at, name.size(), number);
            }
        };
        // The +1 forms go first, because replacing DEV first would turn DEV+1 into the number
        // followed by +1.
        put("DEV+1", std::to_string(st.st_dev + 1));
        put("INO+1", std::to_string(st.st_ino + 1));
        put("DEV", dev);
        put("INO", ino);
        if (c.value != nullptr) {
            setenv("JOURNAL_STREAM", value.c_str(), 1);
        } else {
            unsetenv("JOURNAL_STREAM");
        }
        EXPECT_EQ(hmi_fd_is_journal(fd), c.bJournal) << (c.value != nullptr ? value : "(not set)");
    }
    // A matching variable is set, so the false for -1 comes from the descriptor alone.
    setenv("JOURNAL_STREAM", (dev + ":" + ino).c_str(), 1);
    EXPECT_FALSE(hmi_fd_is_journal(-1));  // no descriptor
    // The caller's JOURNAL_STREAM is put back, or removed if there was none.
    if (saved != nullptr) {
        setenv("JOURNAL_STREAM", kept.c_str(), 1);
    } else {
        unsetenv("JOURNAL_STREAM");
    }
    close(fd);
}

} // namespace
