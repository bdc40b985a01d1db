// Fuzz target: the registry store loader.
//
// Input: byte 0 is a mode, the rest the contents of one store file.
//   bits 0-1: the file written (0 base, 1 ".0", 2 ".1", 3 ".0" and a copy
//             with the last byte changed as ".1")
//   bit 2:    put a correct CRC in front of the rest, so that the container,
//             the session and the registry image are parsed; otherwise the
//             rest is the whole file
// The registry then opens the store (reading every application's image) and
// closes it, which flushes when the loaded image is not in canonical form.
// Every application image that loads must serialise to the same bytes again
// after a second load.
#include "CCfgVault.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiCRC32.h"
#include "CHmiFlashFS.h"
#include "CHmiRegTree.h"
#include "HmiAssert.h"
#include "HmiStreamIO.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const unsigned int kBuild = 0x01020304;

std::string g_dir;

void quiet(const SHmiAssertReport&, void*) {}

bool writeAll(const std::string& path, const std::vector<unsigned char>& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

void checkCanonical(const CHmiAvlTree& tree)
{
    std::vector<unsigned short> keys;
    tree.getKeys(keys);
    for (unsigned short key : keys) {
        if (key == CHmiFlashFS::BUILD_VERSION_KEY) {
            continue;
        }
        const void* p = nullptr;
        unsigned int n = 0;
        tree.getRecord(key, p, n);
        CHmiBufferStreamRO in(p, n);
        CHmiRegTree first;
        if (!first.loadData(&in)) {
            continue;
        }
        CHmiBufferStream a;
        CHmiBufferStream b;
        CHmiRegTree second;
        if (!first.storeData(&a)) {
            std::abort();
        }
        a.rewind();
        if (!second.loadData(&a) || !second.storeData(&b) || !(a == b) || !(first == second)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/fuzz_registry.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        std::abort();
    }
    g_dir = buf.data();
    HmiSetAssertHook(&quiet, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    const unsigned mode = data[0];
    std::vector<unsigned char> body(data + 1, data + size);
    // A short block may rightly decode to its announced length (up to the
    // decoder's limit of 256 MiB); keep that within what a registry holds, so
    // that runs stay fast.
    if ((mode & 4) != 0 && body.size() >= 5 && body[0] != 0) {
        unsigned int announced = body[1] | (body[2] << 8) | (body[3] << 16) | (static_cast<unsigned int>(body[4]) << 24);
        if (announced > (4u << 20)) {
            return 0;
        }
    }
    std::vector<unsigned char> file;
    if ((mode & 4) != 0) {
        CHmiBufferStream crc;
        writeUInt32(&crc, CHmiCRC32::calculate(body.data(), static_cast<unsigned int>(body.size())));
        file.assign(crc.getData(), crc.getData() + 4);
        file.insert(file.end(), body.begin(), body.end());
    } else {
        file = body;
    }

    const std::string store = g_dir + "/vault";
    const std::string base = store + ".ffs";
    const std::string paths[3] = {base, base + ".0", base + ".1"};
    for (const std::string& p : paths) {
        unlink(p.c_str());
    }
    switch (mode & 3) {
    case 0:
        writeAll(paths[0], file);
        break;
    case 1:
        writeAll(paths[1], file);
        break;
    case 2:
        writeAll(paths[2], file);
        break;
    default:
        writeAll(paths[1], file);
        if (!file.empty()) {
            file.back() ^= 0x01;
        }
        writeAll(paths[2], file);
        break;
    }

    for (const std::string& p : paths) {
        CHmiFlashFS::SFileInfo info;
        CHmiBufferStream image;
        if (CHmiFlashFS::readFile(p.c_str(), info, image) == CHmiFlashFS::eReadOk) {
            CHmiAvlTree tree;
            if (tree.loadData(&image)) {
                checkCanonical(tree);
            }
        }
    }
    {
        CCfgVault reg(kBuild, "fuzz", "", store.c_str(), 0);
        unsigned int h = reg.regInit(1, 1, false, false);
        unsigned int v = 0;
        reg.regReadUInt32(h, 0, v);
    }
    return 0;
}
