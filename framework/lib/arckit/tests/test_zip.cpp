// The zip reader against archives made during the test by Info-ZIP zip and by
// Python's zipfile; every member is compared with what `unzip -p` extracts.
#include "CArcKitCentralDirectory.h"
#include "CArcKitEndOfCentralDirectoryRecord.h"
#include "CArcKitFileHeader.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiCachedFileStream.h"
#include "CTestTempDir.h"
#include "HmiDiagCapture.h"
#include "HmiTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Builds the text of an assertion that always fails, "message" && false. Captured reports are
// matched against text in this form.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\" && false";
}

// Returns folder names in list order, walked from the head position. getNext returns the current
// element and advances pos until it becomes null.
std::vector<std::string> folderNames(const CArcKitCentralDirectory& dir)
{
    std::vector<std::string> names;
    for (HMI_POSITION pos = dir.getFolders().getHeadPosition(); pos != nullptr;) {
        names.push_back(dir.getFolders().getNext(pos).str());
    }
    return names;
}

// Returns the names of file entries in list order. Folder entries such as x/ never appear here.
std::vector<std::string> fileNames(const CArcKitCentralDirectory& dir)
{
    std::vector<std::string> names;
    for (HMI_POSITION pos = dir.getFiles().getHeadPosition(); pos != nullptr;) {
        names.push_back(dir.getFiles().getNext(pos)->getFileName().str());
    }
    return names;
}

// Returns the extracted bytes of a member. A null header or a failed extraction gives two fixed
// bytes, so comparisons fail instead of dereferencing null. A zero-length stream gives an empty
// vector without reading getData.
Bytes contentOf(CArcKitFileHeader* header)
{
    std::unique_ptr<CHmiBufferStream> s(header != nullptr ? header->getFileContent() : nullptr);
    if (!s) {
        return Bytes{0xDE, 0xAD};
    }
    return s->getLength() == 0 ? Bytes() : Bytes(s->getData(), s->getData() + s->getLength());
}

// Python's zipfile writing the entries of a small archive: each argument of
// add() is (name, text, method).
const char* kPythonWriter = R"PY(
import sys, zipfile
out = sys.argv[1]
entries = eval(sys.argv[2])
with zipfile.ZipFile(out, 'w') as z:
    for name, data, method in entries:
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_DEFLATED if method == 'deflate' else zipfile.ZIP_STORED
        z.writestr(info, data)
)PY";

} // namespace

using hmitest::randomBytes;
using hmitest::textBytes;

// A fresh folder per test, where the real archivers (Info-ZIP, Python) run.
class ZipTest : public ::testing::Test {
protected:
    // Each test gets its own folder containing the Python writer script, which pythonZip and the
    // shell commands of RefusedArchives run.
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        m_dir.write("writer.py", kPythonWriter);
    }

    // Opens an archive of the folder from memory.
    CArcKitCentralDirectory* open(const std::string& name)
    {
        // m_stream points into m_archive, so each open replaces the bytes that any earlier
        // directory from this fixture was reading.
        m_archive = m_dir.read(name);
        m_stream.setData(m_archive.data(), static_cast<unsigned int>(m_archive.size()));
        return CArcKitCentralDirectory::createFromStream(&m_stream);
    }

    // Python writes 'entries', a Python list of (name, data, method).
    bool pythonZip(const std::string& archive, const std::string& entries)
    {
        // entries is passed inside double quotes to the shell, so it must use single-quoted Python
        // strings. The script evaluates it as a list.
        return m_dir.sh("python3 -W ignore writer.py " + archive + " \"" + entries + "\"");
    }

    // The files of the tree that the archivers pack.
    void makeTree()
    {
        // Creates files at several depths, one of them random bytes, plus the empty folder e,
        // which only a folder entry can represent.
        m_dir.write("tree/top.txt", textBytes(5000, 1));
        m_dir.write("tree/a/b/c.txt", textBytes(300000, 2));
        m_dir.write("tree/a/x.bin", randomBytes(100000, 3));
        m_dir.write("tree/a/b/deep/d.txt", textBytes(17, 4));
        std::filesystem::create_directories(std::filesystem::path(m_dir.path()) / "tree/e");
    }

    // Every entry that unzip lists is in the directory: files extract to the
    // bytes of `unzip -p`, folder entries are folders.
    void expectSameAsUnzip(const std::string& archive)
    {
        std::unique_ptr<CArcKitCentralDirectory> dir(open(archive));
        ASSERT_TRUE(dir);
        // unzip -Z1 writes one entry name per line into names.txt.
        ASSERT_TRUE(m_dir.sh("unzip -Z1 " + archive + " > names.txt"));
        std::istringstream names(std::string(reinterpret_cast<const char*>(m_dir.read("names.txt").data()),
                                             m_dir.read("names.txt").size()));
        const std::vector<std::string> folders = folderNames(*dir);
        size_t files = 0;
        std::string name;
        while (std::getline(names, name)) {
            SCOPED_TRACE(archive + ": " + name);
            // A trailing slash marks a folder entry, which the directory keeps as a folder name
            // without the slash.
            if (!name.empty() && name.back() == '/') {
                EXPECT_NE(std::find(folders.begin(), folders.end(), name.substr(0, name.size() - 1)), folders.end());
                continue;
            }
            ++files;
            // unzip -p writes the member's bytes to member.bin, the reference the reader's
            // extraction is compared with.
            ASSERT_TRUE(m_dir.sh("unzip -p " + archive + " '" + name + "' > member.bin"));
            CArcKitFileHeader* header = dir->getFile(name.c_str());
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(contentOf(header), m_dir.read("member.bin"));
        }
        // Only file entries are counted, so the directory may hold no extra or missing files.
        EXPECT_EQ(dir->getFiles().getCount(), files);
        EXPECT_GT(files, 0u);
    }

    hmitest::CTestTempDir m_dir{"arckit"};
    Bytes m_archive;
    CHmiBufferStreamRO m_stream;
};

TEST_F(ZipTest, InfoZipStoredAndDeflatedArchivesExtractLikeUnzip)
{
    makeTree();
    // The commands run inside tree so member names are relative to it; -0 stores and -9 deflates.
    ASSERT_TRUE(m_dir.sh("cd tree && zip -q -r -0 ../stored.zip top.txt a e"));
    ASSERT_TRUE(m_dir.sh("cd tree && zip -q -r -9 ../deflated.zip top.txt a e"));
    expectSameAsUnzip("stored.zip");
    expectSameAsUnzip("deflated.zip");

    // The same member stored and deflated gives the same buffer.
    std::unique_ptr<CArcKitCentralDirectory> stored(open("stored.zip"));
    // plain is copied out before the next open replaces the archive buffer that the stored
    // directory reads from.
    const Bytes plain = contentOf(stored->getFile("a/b/c.txt"));
    EXPECT_EQ(stored->getFile("a/b/c.txt")->getCompressionMethod(), 0);
    std::unique_ptr<CArcKitCentralDirectory> deflated(open("deflated.zip"));
    // Method 8 is deflate and method 0 is stored.
    EXPECT_EQ(deflated->getFile("a/b/c.txt")->getCompressionMethod(), 8);
    EXPECT_EQ(contentOf(deflated->getFile("a/b/c.txt")), plain);
    EXPECT_EQ(plain, m_dir.read("tree/a/b/c.txt"));

    // Folder entries of the recursive zip, and the parents of files.
    const std::vector<std::string> folders = folderNames(*deflated);
    // a and e come from folder entries of the recursive zip, as does a/b/deep.
    for (const char* f : {"a", "a/b", "a/b/deep", "e"}) {
        EXPECT_NE(std::find(folders.begin(), folders.end(), f), folders.end()) << f;
    }
}

TEST_F(ZipTest, PythonZipfileArchivesExtractLikeUnzip)
{
    // Four members mixing stored and deflated data, one of them a single byte.
    ASSERT_TRUE(pythonZip("py.zip",
                          "[('notes/readme.txt', 'hello ' * 5000, 'deflate'),"
                          " ('notes/raw.txt', 'stored text', 'store'),"
                          " ('bin/data', bytes(range(256)) * 300, 'deflate'),"
                          " ('one', 'x', 'deflate')]"));
    expectSameAsUnzip("py.zip");
}

// Reading through the base library's file stream instead of memory.
TEST_F(ZipTest, ReadsFromAFileStream)
{
    makeTree();
    ASSERT_TRUE(m_dir.sh("cd tree && zip -q -r -6 ../tree.zip a"));
    CHmiCachedFileStream file(4, 1024);
    ASSERT_TRUE(file.open(m_dir.file("tree.zip").c_str(), COSFile::eReadOnly));
    std::unique_ptr<CArcKitCentralDirectory> dir(CArcKitCentralDirectory::createFromStream(&file));
    ASSERT_TRUE(dir);
    EXPECT_EQ(contentOf(dir->getFile("a/x.bin")), m_dir.read("tree/a/x.bin"));
    EXPECT_EQ(contentOf(dir->getFile("a/b/deep/d.txt")), m_dir.read("tree/a/b/deep/d.txt"));
}

TEST_F(ZipTest, FoldersLookupAndFolderListing)
{
    ASSERT_TRUE(pythonZip("f.zip",
                          "[('a/b/c.txt', 'c', 'store'), ('a/b/d.txt', 'd', 'deflate'), ('x/', '', 'store'),"
                          " ('abc/y.txt', 'y', 'store'), ('abcd/z.txt', 'z', 'store'), ('top.txt', 't', 'store'),"
                          " ('x/', '', 'store')]"));
    // Folder order trace: a/b/c.txt adds its parent a/b, and a/b/d.txt adds nothing because a/b is
    // already listed. x/ is a folder entry, abc and abcd are added as parents, top.txt has no
    // parent, and the second x/ is added again.
    std::unique_ptr<CArcKitCentralDirectory> dir(open("f.zip"));
    ASSERT_TRUE(dir);
    // Only the immediate parent of a file; folder entries are kept as they come.
    EXPECT_EQ(folderNames(*dir), (std::vector<std::string>{"a/b", "x", "abc", "abcd", "x"}));
    EXPECT_EQ(fileNames(*dir),
              (std::vector<std::string>{"a/b/c.txt", "a/b/d.txt", "abc/y.txt", "abcd/z.txt", "top.txt"}));

    struct SLookup {
        const char* request;
        const char* found;
    };
    const SLookup lookups[] = {
        {"a/b/c.txt", "a/b/c.txt"}, {"/a/b/c.txt", "a/b/c.txt"}, {"\\a/b/c.txt", "a/b/c.txt"},
        {"/\\//top.txt", "top.txt"}, {"", nullptr},          {"///", nullptr},
        {"a/b", nullptr},           {"A/B/C.TXT", nullptr},  {"a\\b\\c.txt", nullptr},
    };
    for (const SLookup& l : lookups) {
        CArcKitFileHeader* h = dir->getFile(l.request);
        if (l.found == nullptr) {
            EXPECT_EQ(h, nullptr) << l.request;
        } else {
            ASSERT_NE(h, nullptr) << l.request;
            EXPECT_EQ(h->getFileName().str(), l.found);
        }
    }

    struct SListing {
        const char* folder;
        std::vector<std::string> files;
    };
    // Leading separators of a folder request are dropped and the rest is compared as a plain
    // prefix. So abc also lists abcd/z.txt, and the empty folder lists every file in order.
    const SListing listings[] = {
        {"a/b", {"a/b/c.txt", "a/b/d.txt"}},
        {"/a/", {"a/b/c.txt", "a/b/d.txt"}},
        {"abc", {"abc/y.txt", "abcd/z.txt"}}, // a plain prefix test
        {"", {"a/b/c.txt", "a/b/d.txt", "abc/y.txt", "abcd/z.txt", "top.txt"}},
        {"nothing", {}},
    };
    for (const SListing& l : listings) {
        std::list<CArcKitFileHeader*> out;
        dir->getFilesOfFolder(l.folder, out);
        std::vector<std::string> names;
        for (CArcKitFileHeader* h : out) {
            names.push_back(h->getFileName().str());
        }
        EXPECT_EQ(names, l.files) << l.folder;
    }
    EXPECT_EQ(contentOf(dir->getFile("a/b/d.txt")), (Bytes{'d'}));
}

// Repeated names: getFile gives the first entry of a name, the file list keeps
// every entry, and the folder list records a file's parent only when no
// folder of that name is listed yet, while folder entries are always added.
TEST_F(ZipTest, RepeatedNamesKeepFirstMatchAndFolderOrder)
{
    ASSERT_TRUE(pythonZip("dup.zip",
                          "[('d/f.txt', 'first', 'store'), ('q/', '', 'store'), ('q/g.txt', 'g', 'store'),"
                          " ('d/', '', 'store'), ('d/f.txt', 'second', 'deflate'), ('p/q/r.txt', 'r', 'store'),"
                          " ('p/q.txt', 'pq', 'store'), ('/lead.txt', 'l', 'store'), ('d/f.txt', 'third', 'store'),"
                          " ('q/h.txt', 'h', 'store')]"));
    std::unique_ptr<CArcKitCentralDirectory> dir(open("dup.zip"));
    ASSERT_TRUE(dir);
    // Folder order trace: d/f.txt adds d, and q/ is a folder entry, so q/g.txt adds nothing. d/ is
    // added again as a folder entry, and the second d/f.txt adds nothing. p/q/r.txt adds p/q, and
    // p/q.txt adds p. /lead.txt and the remaining files add nothing.
    EXPECT_EQ(folderNames(*dir), (std::vector<std::string>{"d", "q", "d", "p/q", "p"}));
    EXPECT_EQ(fileNames(*dir), (std::vector<std::string>{"d/f.txt", "q/g.txt", "d/f.txt", "p/q/r.txt", "p/q.txt",
                                                         "/lead.txt", "d/f.txt", "q/h.txt"}));
    struct SLookup {
        const char* request;
        Bytes content;
    };
    const SLookup lookups[] = {
        {"d/f.txt", {'f', 'i', 'r', 's', 't'}},
        {"//d/f.txt", {'f', 'i', 'r', 's', 't'}},
        {"p/q.txt", {'p', 'q'}},
        {"q/h.txt", {'h'}},
    };
    for (const SLookup& l : lookups) {
        // The first d/f.txt entry, stored as "first", wins over the later deflated and stored
        // ones, even when the request has leading separators.
        EXPECT_EQ(contentOf(dir->getFile(l.request)), l.content) << l.request;
    }
    // An entry whose own name starts with '/' is never found: the request's
    // leading separators are dropped before the names are compared.
    EXPECT_EQ(dir->getFile("/lead.txt"), nullptr);
    // The entry's own name keeps its leading /, so the bare name does not match it either.
    EXPECT_EQ(dir->getFile("lead.txt"), nullptr);
    std::list<CArcKitFileHeader*> out;
    dir->getFilesOfFolder("d", out);
    // All three d/f.txt entries are listed under d.
    EXPECT_EQ(out.size(), 3u);
}

// A directory of many entries, each file in a folder of its own, built and
// looked up through every name; destroying it frees everything (leak check
// under ASan).
TEST_F(ZipTest, ManyFoldersEachNameFindsItsEntry)
{
    // For each i the script writes a folder entry, a file inside it, and one of seven shared
    // top%d/sub files. A shared file's parent is added only the first time it appears.
    m_dir.write("many.py", "import zipfile\n"
                           "with zipfile.ZipFile('many.zip', 'w') as z:\n"
                           "    for i in range(3000):\n"
                           "        z.writestr('dir%d/' % i, '')\n"
                           "        z.writestr('dir%d/f%d.txt' % (i, i), 'x%d' % i)\n"
                           "        z.writestr('top%d/sub/f.txt' % (i % 7), 'y')\n");
    ASSERT_TRUE(m_dir.sh("python3 -W ignore many.py"));
    std::unique_ptr<CArcKitCentralDirectory> dir(open("many.zip"));
    ASSERT_TRUE(dir);
    const std::vector<std::string> folders = folderNames(*dir);
    // 3000 folder entries plus the seven top%d/sub parents.
    ASSERT_EQ(folders.size(), 3000u + 7u);
    EXPECT_EQ(folders[0], "dir0");
    // For i = 0, dir0/f0.txt adds nothing because dir0 is already listed, so top0/sub comes
    // second.
    EXPECT_EQ(folders[1], "top0/sub");
    // For i = 2999 the shared file is top3/sub/f.txt, whose parent is already listed, so dir2999
    // ends the list.
    EXPECT_EQ(folders.back(), "dir2999");
    // Every 37th name is looked up, spread over the whole directory.
    for (int i = 0; i < 3000; i += 37) {
        const std::string name = "dir" + std::to_string(i) + "/f" + std::to_string(i) + ".txt";
        const std::string text = "x" + std::to_string(i);
        EXPECT_EQ(contentOf(dir->getFile(name.c_str())), Bytes(text.begin(), text.end())) << name;
    }
    EXPECT_EQ(dir->getFile("dir3000/f3000.txt"), nullptr);
}

// The archives the reader refuses, made by the real tools. Either the whole
// directory is refused, or the member named is listed but not extracted.
TEST_F(ZipTest, RefusedArchives)
{
    m_dir.write("top.txt", textBytes(3000, 5));
    m_dir.write("big.bin", randomBytes(200000, 6));
    m_dir.write("empty.txt", "");
    // A name of 257 bytes is refused; one of 256 bytes is shown to still be read at the end of
    // this test.
    const std::string longName(257, 'n');
    const std::string longest(256, 'm');

    struct SCase {
        const char* what;
        std::string make;      // shell command making case.zip
        const char* member;    // null: the directory itself is refused
        std::vector<std::string> reports;
    };
    const SCase cases[] = {
        {"archive comment", "zip -q case.zip top.txt && echo 'a comment' | zip -q -z case.zip", nullptr,
         {quoted("stream does not look like a end of central directory record (magic number doesn't match)"),
          quoted("could not create CArcKitEndOfCentralDirectoryRecord")}},
        {"multi-disk archive", "zip -q -s 64k case.zip big.bin top.txt", nullptr,
         {quoted("zips spanning multiple files are not supported")}},
        {"UTF-8 name flag", "python3 writer.py case.zip \"[('gr\\u00fc\\u00dfe.txt', 'x', 'store')]\"", nullptr,
         {quoted("UTF-8 filenames not implemented"), quoted("error creating CArcKitFileHeader")}},
        {"name of 257 bytes", "python3 writer.py case.zip \"[('" + longName + "', 'x', 'store')]\"", nullptr,
         {quoted("CArcKitFileHeader: filename too long in zip file"), quoted("error creating CArcKitFileHeader")}},
        {"encrypted entry", "zip -q -e -P secret case.zip top.txt", "top.txt",
         {quoted("encrypted zips are not implemented"),
          quoted("CArcKitFileHeader: m_pLocalHeader is nullptr in getFileContent")}},
        {"streamed with data descriptors", "zip -q - top.txt | cat > case.zip", "top.txt",
         {quoted("data decriptors not implemented"),
          quoted("CArcKitFileHeader: m_pLocalHeader is nullptr in getFileContent")}},
        {"zero-length member", "zip -q case.zip empty.txt top.txt", "empty.txt",
         {quoted("CArcKitFileHeader: m_UncompressedSize is0")}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // case.z* also removes the split parts that the multi-disk case leaves behind.
        ASSERT_TRUE(m_dir.sh("rm -f case.z* && " + c.make));
        // The capture records every report raised while the archive is opened and the member is
        // read.
        CHmiDiagCapture cap;
        std::unique_ptr<CArcKitCentralDirectory> dir(open("case.zip"));
        if (c.member == nullptr) {
            EXPECT_FALSE(dir);
        } else {
            ASSERT_TRUE(dir);
            CArcKitFileHeader* header = dir->getFile(c.member);
            ASSERT_NE(header, nullptr);
            std::unique_ptr<CHmiBufferStream> content(header->getFileContent());
            EXPECT_FALSE(content);
        }
        for (const std::string& r : c.reports) {
            EXPECT_TRUE(cap.hasAssert(r)) << r;
        }
        // No report may be fatal, and exactly the listed reports must appear.
        EXPECT_EQ(cap.fatalCount(), 0);
        EXPECT_EQ(cap.asserts().size(), c.reports.size());
    }

    // Local header refusals are reported from the file header's source.
    ASSERT_TRUE(m_dir.sh("rm -f case.zip && zip -q -e -P secret case.zip top.txt"));
    CHmiDiagCapture cap;
    std::unique_ptr<CArcKitCentralDirectory> dir(open("case.zip"));
    // The encrypted member's refusal is raised while the directory is built, before any extraction
    // is asked for.
    ASSERT_EQ(cap.asserts().size(), 1u);
    EXPECT_EQ(cap.asserts()[0].file, "framework/lib/arckit/CArcKitFileHeader");
    EXPECT_FALSE(cap.asserts()[0].fatal);

    // A name of exactly 256 bytes is still read.
    ASSERT_TRUE(pythonZip("ok.zip", "[('" + longest + "', 'fine', 'deflate')]"));
    std::unique_ptr<CArcKitCentralDirectory> ok(open("ok.zip"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(contentOf(ok->getFile(longest.c_str())), (Bytes{'f', 'i', 'n', 'e'}));
}

// Damaged archives made from good ones.
TEST_F(ZipTest, DamagedArchives)
{
    ASSERT_TRUE(pythonZip("good.zip", "[('m.txt', 'abc' * 1000, 'deflate'), ('s.txt', 'stored bytes', 'store')]"));
    const Bytes good = m_dir.read("good.zip");
    // Offset where m.txt's deflated data starts; overwriting four bytes from here damages only
    // that member.
    const size_t dataStart = 30 + 5; // first local header and its name

    struct SCase {
        const char* what;
        Bytes archive;
        const char* member;
        std::vector<std::string> reports;
    };
    Bytes badDeflate(good);
    for (size_t i = dataStart; i < dataStart + 4 && i < badDeflate.size(); ++i) {
        badDeflate[i] = 0xFF;
    }
    Bytes badLocal(good);
    // The first local header's signature no longer matches, while the central directory still
    // does.
    badLocal[0] = 'X';
    // Ten bytes are shorter than the 22-byte end record, so seeking back to it fails.
    Bytes tiny(good.end() - 10, good.end());
    // Without the last byte the end record no longer sits at the very end, so its signature check
    // fails.
    Bytes cut(good.begin(), good.end() - 1);
    const SCase cases[] = {
        {"invalid deflate data", badDeflate, "m.txt", {quoted("CArcKitLocalHeader: error unzipping buffer")}},
        {"local header signature", badLocal, "m.txt",
         {quoted("stream does not look like a zip local file header (magic number doesn't match)"),
          quoted("CArcKitFileHeader: m_pLocalHeader is nullptr in getFileContent")}},
        {"shorter than an end record", tiny, nullptr,
         {quoted("could not seek stream"), quoted("could not create CArcKitEndOfCentralDirectoryRecord")}},
        {"last byte missing", cut, nullptr,
         {quoted("stream does not look like a end of central directory record (magic number doesn't match)"),
          quoted("could not create CArcKitEndOfCentralDirectoryRecord")}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CHmiDiagCapture cap;
        CHmiBufferStreamRO stream(c.archive.data(), static_cast<unsigned int>(c.archive.size()));
        std::unique_ptr<CArcKitCentralDirectory> dir(CArcKitCentralDirectory::createFromStream(&stream));
        if (c.member == nullptr) {
            EXPECT_FALSE(dir);
        } else {
            ASSERT_TRUE(dir);
            std::unique_ptr<CHmiBufferStream> content(dir->getFile(c.member)->getFileContent());
            EXPECT_FALSE(content);
            // The other member is unharmed.
            EXPECT_EQ(contentOf(dir->getFile("s.txt")), (Bytes{'s', 't', 'o', 'r', 'e', 'd', ' ', 'b', 'y', 't', 'e', 's'}));
        }
        for (const std::string& r : c.reports) {
            EXPECT_TRUE(cap.hasAssert(r)) << r;
        }
    }

    CHmiDiagCapture cap;
    // A null stream is refused with a report instead of being dereferenced.
    EXPECT_EQ(CArcKitCentralDirectory::createFromStream(nullptr), nullptr);
    EXPECT_TRUE(cap.hasAssert(quoted("trying to create CArcKitCentralDirectory from nullptr stream")));
}

namespace {

// Resident memory of this process in bytes (0 where it cannot be read).
unsigned long long residentBytes()
{
    // The second field of /proc/self/statm is the resident page count, counted here as 4096 bytes
    // per page. If the file cannot be read, both values stay 0.
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    statm >> size >> resident;
    return resident * 4096ULL;
}

// Writes v at 'at' in little-endian order, the byte order zip headers use for their numbers.
void putU32LE(Bytes& b, size_t at, unsigned int v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

} // namespace

// The uncompressed size is the archive's word, not a fact: a member that
// announces far more than it inflates to takes memory for what it inflates
// to; a size no buffer stream can hold is refused with a report.
TEST_F(ZipTest, AnnouncedUncompressedSizeDoesNotDecideMemory)
{
    ASSERT_TRUE(pythonZip("one.zip", "[('m.txt', '0123456789', 'deflate')]"));
    const Bytes good = m_dir.read("one.zip");
    ASSERT_GT(good.size(), 22u);
    // The archive has no comment, so its end record is the last 22 bytes.
    const size_t end = good.size() - 22;
    // Bytes 16 and 17 of the end record are the low half of the central directory's offset, which
    // is enough for this small archive.
    const size_t central = static_cast<size_t>(good[end + 16]) | (static_cast<size_t>(good[end + 17]) << 8);
    // Offset 22 of the first local header (which starts at 0) and offset 24 of its central header
    // both hold the uncompressed size. Both are rewritten so the two agree.
    auto announcing = [&](unsigned int size) {
        Bytes b(good);
        putU32LE(b, 22, size);          // local header
        putU32LE(b, central + 24, size); // central header
        return b;
    };

    struct SCase {
        unsigned int announced;
        bool extracted;
        const char* report;
    };
    // 0x7FFFFFFF still extracts the real 10 bytes and raises only the size-mismatch report. From
    // 0x80000000 up, the member is refused.
    const SCase cases[] = {
        {0x7FFFFFFFu, true, "destLen == m_UncompressedSize"},
        {0x80000000u, false, "\"CArcKitFileHeader: m_UncompressedSize too big\" && false"},
        {0xFFFFFFFFu, false, "\"CArcKitFileHeader: m_UncompressedSize too big\" && false"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.announced);
        const Bytes archive = announcing(c.announced);
        CHmiBufferStreamRO stream(archive.data(), static_cast<unsigned int>(archive.size()));
        std::unique_ptr<CArcKitCentralDirectory> dir(CArcKitCentralDirectory::createFromStream(&stream));
        ASSERT_TRUE(dir);
        CHmiDiagCapture cap;
        const unsigned long long before = residentBytes();
        std::unique_ptr<CHmiBufferStream> content(dir->getFile("m.txt")->getFileContent());
        // Resident memory is sampled around the extraction. The min below keeps the difference at
        // zero if memory shrank, instead of wrapping.
        const unsigned long long with = residentBytes();
        EXPECT_TRUE(cap.hasAssert(c.report)) << c.report;
        if (c.extracted) {
            ASSERT_TRUE(content);
            EXPECT_EQ(Bytes(content->getData(), content->getData() + content->getLength()),
                      (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
            // Generous: the old way zero-filled and kept the 2 GiB announced.
            EXPECT_LT(with - std::min(before, with), 256ULL << 20);
        } else {
            EXPECT_FALSE(content);
        }
    }
}
