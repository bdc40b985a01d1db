// arckit: a command-line front end of the archive reader.
//
//   arckit list ZIP            files and folders with sizes and methods
//   arckit cat ZIP MEMBER      the member's bytes on standard output
//   arckit extract [--max-total SIZE] ZIP DIR
//                              every member below DIR; names that are absolute
//                              or contain a ".." component are refused, and so
//                              are members whose folders resolve outside DIR
//                              (a symbolic link already there) or whose own
//                              place holds a symbolic link; archives whose
//                              entries share or overlap their data are refused
//                              whole; extraction stops once the output would
//                              pass SIZE bytes (suffix K, M or G; default 4G)
//   arckit pack IN OUT         IN as a compressed block (4-byte length + NRV2D)
//   arckit unpack IN OUT       a compressed block back to its bytes
//
// Exit status: 0 success, 1 a refusal or failure (with a message on standard
// error), 2 wrong usage.
#include "HmiToolVersion.h"
#include "CArcKit.h"
#include "CArcKitCentralDirectory.h"
#include "CArcKitFileHeader.h"
#include "CArcKitLocalHeader.h"
#include "CArcKitUclImpl.h"
#include "CHmiBuffer.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiUnZip.h"
#include "CHmiUnZipImpl.h"
#include "COSFile.h"
#include "COSMemoryMappedFile.h"
#include "HmiByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

const int kExitOk = 0;
const int kExitFailed = 1;
const int kExitUsage = 2;

// Default limit of the bytes one extraction writes.
const unsigned long long kDefaultMaxTotal = 4ULL << 30;

void usage()
{
    std::fprintf(stderr,
                 "usage: arckit list ZIP\n"
                 "       arckit cat ZIP MEMBER\n"
                 "       arckit extract [--max-total SIZE] ZIP DIR\n"
                 "       arckit pack IN OUT\n"
                 "       arckit unpack IN OUT\n");
}

int fail(const char* format, const std::string& a, const std::string& b = std::string())
{
    std::fprintf(stderr, "arckit: ");
    std::fprintf(stderr, format, a.c_str(), b.c_str());
    std::fprintf(stderr, "\n");
    return kExitFailed;
}

// An archive opened from a mapped file.
struct SArchive {
    COSMemoryMappedFile file;
    CHmiBufferStreamRO stream;
    std::unique_ptr<CArcKitCentralDirectory> dir;
};

bool openArchive(const char* path, SArchive& a)
{
    if (!a.file.load(path)) {
        fail("%s: cannot read the file", path);
        return false;
    }
    a.stream.setData(a.file.getData(), a.file.getSize());
    a.dir.reset(CArcKitCentralDirectory::createFromStream(&a.stream));
    if (!a.dir) {
        fail("%s: not a zip archive that can be read (one disk, no archive comment, no UTF-8 names, names up to 256 bytes)",
             path);
        return false;
    }
    return true;
}

std::string methodName(unsigned short method)
{
    if (method == 0) {
        return "stored";
    }
    if (method == 8) {
        return "deflated";
    }
    return "method " + std::to_string(method);
}

// The member's bytes. A zero-length member is empty (the reader does not
// extract those); a member whose local header was refused fails.
bool memberContent(CArcKitFileHeader* header, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (header->getUncompressedSize() == 0 && header->getLocalHeader() != nullptr) {
        return true;
    }
    std::unique_ptr<CHmiBufferStream> content(header->getFileContent());
    if (!content) {
        return false;
    }
    if (content->getLength() > 0) {
        bytes.assign(content->getData(), content->getData() + content->getLength());
    }
    return true;
}

bool writeWholeFile(const std::string& path, const void* data, unsigned int length,
                    unsigned int extraMode = 0)
{
    COSFile out;
    if (!out.open(path.c_str(), COSFile::eCreateWrite | extraMode)) {
        return false;
    }
    const bool written = length == 0 || out.write(data, length) == static_cast<int>(length);
    return out.close() && written;
}

// Why a member name may not be written below the target folder, or null.
const char* unsafeName(const std::string& name)
{
    if (name.empty()) {
        return "empty name";
    }
    if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':')) {
        return "absolute name";
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return "name with a \"..\" component";
        }
        start = end + 1;
    }
    return nullptr;
}

int cmdList(const char* zip)
{
    SArchive a;
    if (!openArchive(zip, a)) {
        return kExitFailed;
    }
    const THmiList<THmiString<char> >& folders = a.dir->getFolders();
    for (const THmiString<char>& folder : folders) {
        std::printf("folder %s/\n", folder.c_str());
    }
    const THmiList<CArcKitFileHeader*>& files = a.dir->getFiles();
    for (const CArcKitFileHeader* h : files) {
        std::printf("file   %10u %10u %-9s %s%s\n", h->getUncompressedSize(), h->getCompressedSize(),
                    methodName(h->getCompressionMethod()).c_str(), h->getFileName().c_str(),
                    h->getLocalHeader() == nullptr ? "  (cannot be extracted)" : "");
    }
    return kExitOk;
}

int cmdCat(const char* zip, const char* member)
{
    SArchive a;
    if (!openArchive(zip, a)) {
        return kExitFailed;
    }
    CArcKitFileHeader* header = a.dir->getFile(member);
    if (header == nullptr) {
        return fail("%s: no member %s", zip, member);
    }
    std::vector<unsigned char> bytes;
    if (!memberContent(header, bytes)) {
        return fail("%s: member %s cannot be extracted", zip, member);
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        return fail("%s: writing member %s failed", zip, member);
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

namespace fs = std::filesystem;

// Whether 'path' (canonical) lies in or below 'root' (canonical).
bool isInside(const fs::path& path, const fs::path& root)
{
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

// Creates the folders of 'rel' below 'root' one at a time. A part that is
// already there must be a folder that resolves inside the target: a symbolic
// link planted in the target must not lead the extraction elsewhere. False
// with the reason in 'why'.
bool makeFolders(const fs::path& root, const fs::path& realRoot, const fs::path& rel, std::string& why)
{
    fs::path cur = root;
    for (const fs::path& part : rel) {
        if (part.empty() || part == ".") {
            continue;
        }
        cur /= part;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(cur, ec);
        if (!fs::exists(st)) {
            fs::create_directory(cur, ec);
            if (ec) {
                why = "cannot create the folder " + cur.string() + " (" + ec.message() + ")";
                return false;
            }
            continue;
        }
        const fs::path real = fs::canonical(cur, ec);
        if (ec || !isInside(real, realRoot)) {
            why = "folder " + cur.string() + " resolves outside the target";
            return false;
        }
        if (!fs::is_directory(real, ec)) {
            why = cur.string() + " is not a folder";
            return false;
        }
    }
    return true;
}

// Names two entries whose bytes in the archive (local header and data)
// overlap, or returns false. Sound archives never share data; archives that
// do can make a small file expand to any size.
bool findSharedData(const THmiList<CArcKitFileHeader*>& files, std::string& first, std::string& second)
{
    struct SRange {
        unsigned long long begin;
        unsigned long long end;
        std::string name;
    };
    std::vector<SRange> ranges;
    for (const CArcKitFileHeader* h : files) {
        const unsigned long long begin = h->getLocalHeaderOffset();
        const unsigned long long header = h->getLocalHeader() != nullptr ? h->getLocalHeader()->getLocalHeaderLength() : 30;
        ranges.push_back({begin, begin + header + h->getCompressedSize(), h->getFileName().str()});
    }
    std::sort(ranges.begin(), ranges.end(), [](const SRange& a, const SRange& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].begin < ranges[i - 1].end) {
            first = ranges[i - 1].name;
            second = ranges[i].name;
            return true;
        }
    }
    return false;
}

// "123", "64K", "512M", "4G" -> bytes; false for anything else.
bool parseSize(const std::string& text, unsigned long long& size)
{
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0) {
        return false;
    }
    const std::string suffix(end);
    unsigned int shift = 0;
    if (suffix == "K" || suffix == "k") {
        shift = 10;
    } else if (suffix == "M" || suffix == "m") {
        shift = 20;
    } else if (suffix == "G" || suffix == "g") {
        shift = 30;
    } else if (!suffix.empty()) {
        return false;
    }
    if (shift > 0 && v > (~0ULL >> shift)) {
        return false;
    }
    size = v << shift;
    return true;
}

int cmdExtract(const char* zip, const char* target, unsigned long long maxTotal)
{
    SArchive a;
    if (!openArchive(zip, a)) {
        return kExitFailed;
    }
    const THmiList<CArcKitFileHeader*>& files = a.dir->getFiles();
    std::string first;
    std::string second;
    if (findSharedData(files, first, second)) {
        return fail("%s: refusing the archive: its entries share or overlap their data (%s)", zip,
                    first + " and " + second);
    }
    const fs::path root(target);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root)) {
        return fail("%s: cannot create the folder", target);
    }
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec) {
        return fail("%s: cannot resolve the folder", target);
    }
    int status = kExitOk;
    std::string why;
    const THmiList<THmiString<char> >& folders = a.dir->getFolders();
    for (const THmiString<char>& folder : folders) {
        const std::string name = folder.str();
        if (const char* unsafe = unsafeName(name)) {
            status = fail("refusing folder %s: %s", name, unsafe);
            continue;
        }
        if (!makeFolders(root, realRoot, fs::path(name), why)) {
            status = fail("refusing folder %s: %s", name, why);
        }
    }
    unsigned long long total = 0;
    for (CArcKitFileHeader* h : files) {
        const std::string name = h->getFileName().str();
        if (const char* unsafe = unsafeName(name)) {
            status = fail("refusing member %s: %s", name, unsafe);
            continue;
        }
        const fs::path rel(name);
        if (!makeFolders(root, realRoot, rel.parent_path(), why)) {
            status = fail("refusing member %s: %s", name, why);
            continue;
        }
        const fs::path out = root / rel;
        if (fs::is_symlink(fs::symlink_status(out, ec))) {
            status = fail("refusing member %s: a symbolic link is in its place (%s)", name, out.string());
            continue;
        }
        std::vector<unsigned char> bytes;
        if (!memberContent(h, bytes)) {
            status = fail("%s: member %s cannot be extracted", zip, name);
            continue;
        }
        if (bytes.size() > maxTotal - total) {
            return fail("%s: stopping at member %s", zip,
                        name + ": the output would pass the limit of " + std::to_string(maxTotal) +
                            " bytes (--max-total)");
        }
        total += bytes.size();
        // No-follow: a symbolic link put in the member's place meanwhile is not written through.
        if (!writeWholeFile(out.string(), bytes.data(), static_cast<unsigned int>(bytes.size()), COSFile::eNoFollow)) {
            status = fail("%s: cannot write the file", out.string());
        }
    }
    return status;
}

int cmdPack(const char* in, const char* out)
{
    COSMemoryMappedFile file;
    if (!file.load(in)) {
        return fail("%s: cannot read the file", in);
    }
    CArcKitUclImpl ucl;
    CArcKit kit(&ucl);
    CHmiBuffer packed;
    static const unsigned char empty = 0;
    const void* data = file.getSize() > 0 ? file.getData() : &empty;
    if (kit.compressBuffer(packed, data, file.getSize(), IArcKit::eMethodNrv2d) < 0) {
        return fail("%s: compression failed", in);
    }
    if (!writeWholeFile(out, packed.getBuffer(), packed.getLength())) {
        return fail("%s: cannot write the file", out);
    }
    return kExitOk;
}

int cmdUnpack(const char* in, const char* out)
{
    COSMemoryMappedFile file;
    if (!file.load(in)) {
        return fail("%s: cannot read the file", in);
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(file.getData());
    if (file.getSize() < 4) {
        return fail("%s: not a compressed block (shorter than its length prefix)", in);
    }
    const unsigned int announced = hmi_get_le32(bytes);
    if (announced == 0) {
        // The block of an empty file: the stream must be just the end marker.
        unsigned char none = 0;
        unsigned int length = 0;
        CHmiUnZipImpl impl;
        if (!impl.uncompress(bytes + 4, file.getSize() - 4, &none, length)) {
            return fail("%s: damaged compressed block", in);
        }
        return writeWholeFile(out, nullptr, 0) ? kExitOk : fail("%s: cannot write the file", out);
    }
    CHmiUnZip unzip;
    CHmiBuffer plain;
    const int n = unzip.uncompressBuffer(plain, bytes, file.getSize());
    if (n < 0) {
        return fail("%s: damaged compressed block", in);
    }
    if (static_cast<unsigned int>(n) != announced) {
        return fail("%s: damaged compressed block (shorter than its length prefix says)", in);
    }
    if (!writeWholeFile(out, plain.getBuffer(), static_cast<unsigned int>(n))) {
        return fail("%s: cannot write the file", out);
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (hmiToolAnswersVersion(argc, argv, "arckit")) {
        return 0;
    }
    if (argc < 2) {
        usage();
        return kExitUsage;
    }
    const std::string cmd = argv[1];
    if (cmd == "list" && argc == 3) {
        return cmdList(argv[2]);
    }
    if (cmd == "cat" && argc == 4) {
        return cmdCat(argv[2], argv[3]);
    }
    if (cmd == "extract") {
        unsigned long long maxTotal = kDefaultMaxTotal;
        int next = 2;
        if (next < argc && std::strncmp(argv[next], "--max-total", 11) == 0) {
            std::string value;
            if (argv[next][11] == '=') {
                value = argv[next] + 12;
                next += 1;
            } else if (argv[next][11] == '\0' && next + 1 < argc) {
                value = argv[next + 1];
                next += 2;
            } else {
                usage();
                return kExitUsage;
            }
            if (!parseSize(value, maxTotal)) {
                std::fprintf(stderr, "arckit: --max-total: not a size: %s\n", value.c_str());
                return kExitUsage;
            }
        }
        if (argc - next == 2) {
            return cmdExtract(argv[next], argv[next + 1], maxTotal);
        }
    }
    if (cmd == "pack" && argc == 4) {
        return cmdPack(argv[2], argv[3]);
    }
    if (cmd == "unpack" && argc == 4) {
        return cmdUnpack(argv[2], argv[3]);
    }
    usage();
    return kExitUsage;
}
