// arckit: a command-line front end of the archive reader.
//
//   arckit list ZIP            files and folders with sizes and methods
//   arckit cat ZIP MEMBER      the member's bytes on standard output
//   arckit extract ZIP DIR     every member below DIR; names that are absolute
//                              or contain a ".." component are refused
//   arckit pack IN OUT         IN as a compressed block (4-byte length + NRV2D)
//   arckit unpack IN OUT       a compressed block back to its bytes
//
// Exit status: 0 success, 1 a refusal or failure (with a message on standard
// error), 2 wrong usage.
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

#include <cstdio>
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

void usage()
{
    std::fprintf(stderr,
                 "usage: arckit list ZIP\n"
                 "       arckit cat ZIP MEMBER\n"
                 "       arckit extract ZIP DIR\n"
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

bool writeWholeFile(const std::string& path, const void* data, unsigned int length)
{
    COSFile out;
    if (!out.open(path.c_str(), COSFile::eCreateWrite)) {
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
    for (HMI_POSITION pos = folders.getHeadPosition(); pos != nullptr;) {
        std::printf("folder %s/\n", folders.getNext(pos).c_str());
    }
    const THmiList<CArcKitFileHeader*>& files = a.dir->getFiles();
    for (HMI_POSITION pos = files.getHeadPosition(); pos != nullptr;) {
        const CArcKitFileHeader* h = files.getNext(pos);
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

int cmdExtract(const char* zip, const char* target)
{
    SArchive a;
    if (!openArchive(zip, a)) {
        return kExitFailed;
    }
    namespace fs = std::filesystem;
    const fs::path root(target);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root)) {
        return fail("%s: cannot create the folder", target);
    }
    int status = kExitOk;
    const THmiList<THmiString<char> >& folders = a.dir->getFolders();
    for (HMI_POSITION pos = folders.getHeadPosition(); pos != nullptr;) {
        const std::string name = folders.getNext(pos).str();
        if (const char* why = unsafeName(name)) {
            status = fail("refusing folder %s: %s", name, why);
            continue;
        }
        fs::create_directories(root / name, ec);
        if (ec) {
            status = fail("%s: cannot create the folder (%s)", (root / name).string(), ec.message());
        }
    }
    const THmiList<CArcKitFileHeader*>& files = a.dir->getFiles();
    for (HMI_POSITION pos = files.getHeadPosition(); pos != nullptr;) {
        CArcKitFileHeader* h = files.getNext(pos);
        const std::string name = h->getFileName().str();
        if (const char* why = unsafeName(name)) {
            status = fail("refusing member %s: %s", name, why);
            continue;
        }
        std::vector<unsigned char> bytes;
        if (!memberContent(h, bytes)) {
            status = fail("%s: member %s cannot be extracted", zip, name);
            continue;
        }
        const fs::path out = root / name;
        fs::create_directories(out.parent_path(), ec);
        if (ec || !writeWholeFile(out.string(), bytes.data(), static_cast<unsigned int>(bytes.size()))) {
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
    const unsigned int announced = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<unsigned int>(bytes[3]) << 24);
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
    if (cmd == "extract" && argc == 4) {
        return cmdExtract(argv[2], argv[3]);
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
