// cfgvault: inspects the files of a registry store.
//
//   cfgvault [--json] dump STOREPATH     which file opening takes and why, then
//                                        every application's values
//   cfgvault [--json] verify STOREPATH   checks the three files
//
// STOREPATH is the store path given to the registry (its files are
// STOREPATH.ffs, STOREPATH.ffs.0 and STOREPATH.ffs.1); a path ending in
// ".ffs" names the base file itself.
//
// Exit codes: 0 fine; 1 no file is readable; 2 usage; 3 the copy that opening
// takes is readable but its contents do not load. A file whose registry image
// does not load counts as unreadable ("bad-image"), as it does for the store.
#include "HmiToolVersion.h"
#include "CHmiAvlTree.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiFlashFS.h"
#include "CHmiRegCode.h"
#include "CHmiRegTree.h"
#include "HmiStreamIO.h"
#include "HmiStringUtils.h"
#include "HmiToolText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed to stdout with exit 0 for --help or -h, and to stderr with exit 2 when the arguments do
// not match either form.
const char* kUsage =
    "usage: cfgvault [--json] dump STOREPATH\n"
    "       cfgvault [--json] verify STOREPATH\n"
    "STOREPATH: the registry's store path (files STOREPATH.ffs, .ffs.0, .ffs.1),\n"
    "or the base file itself when it ends in .ffs\n";

// One of the store's three files. inspect sets iVersion to -1 for the base file, 0 for ".0" and 1
// for ".1", so roleName and the taken index share one numbering. info and image are filled by
// CHmiFlashFS::readFile.
struct SFile {
    int iVersion;
    std::string path;
    CHmiFlashFS::SFileInfo info;
    CHmiBufferStream image;
};

// One value of an application, with its car key, subkey and type split out of the record's key
// code. bytes holds the raw record whenever it is non-empty, even after a successful decode;
// bDecoded is false when the record does not fit its type.
struct SValue {
    unsigned short carKey;
    unsigned short subKey;
    unsigned char type;
    unsigned int number;        // integers
    std::string text;           // strings, as UTF-8
    std::vector<unsigned char> bytes; // buffers, and undecodable records
    bool bDecoded;
};

// One application record of the outer tree; index is its key there. When its nested image does not
// load, bLoaded is false and values stays empty.
struct SApp {
    unsigned short index;
    bool bLoaded;
    std::vector<SValue> values;
};

// "?" covers any value outside the enumerators listed here.
const char* statusName(CHmiFlashFS::EReadResult r)
{
    switch (r) {
    case CHmiFlashFS::eReadOk:
        return "ok";
    case CHmiFlashFS::eReadMissing:
        return "missing";
    case CHmiFlashFS::eReadShort:
        return "short";
    case CHmiFlashFS::eReadBadCrc:
        return "bad-crc";
    case CHmiFlashFS::eReadBadData:
        return "bad-data";
    case CHmiFlashFS::eReadBadImage:
        return "bad-image";
    }
    return "?";
}

// Only -1 and 0 get their own names; every other value prints as ".1". Callers never pass the
// "none taken" value -2.
const char* roleName(int iVersion)
{
    return iVersion < 0 ? "base" : iVersion == 0 ? ".0" : ".1";
}

const char* typeName(unsigned char type)
{
    // Any type code other than the three registry types prints as "unknown", and decodeApp leaves
    // such values undecodable.
    switch (type) {
    case REG_TYPE_UINT32:
        return "uint32";
    case REG_TYPE_STRING:
        return "string";
    case REG_TYPE_BUFFER:
        return "buffer";
    default:
        return "unknown";
    }
}

std::string toUtf8(const THmiString<unsigned short>& s)
{
    return hmi_utf16_to_utf8(s);
}

// Decodes an application's values. False when the image does not load.
bool decodeApp(const unsigned char* pData, unsigned int nLength, SApp& app)
{
    // Each application record is itself a serialized registry tree, loaded here from a read-only
    // stream over the record's bytes.
    CHmiRegTree tree;
    CHmiBufferStreamRO ro(pData, nLength);
    app.bLoaded = tree.loadData(&ro);
    if (!app.bLoaded) {
        return false;
    }
    std::vector<unsigned short> keys;
    tree.getKeys(keys);
    // Every key becomes a value, decodable or not, so the value counts shown by dump include
    // undecodable records.
    for (unsigned short key : keys) {
        const void* p = nullptr;
        unsigned int n = 0;
        tree.getRecord(key, p, n);
        const unsigned char* b = static_cast<const unsigned char*>(p);
        SValue v;
        v.carKey = CHmiRegCode::decodeCarKey(key);
        v.subKey = CHmiRegCode::decodeSubKey(key);
        v.type = CHmiRegCode::decodeType(key);
        v.number = 0;
        v.bDecoded = false;
        // An empty record leaves bytes empty.
        if (n > 0) {
            v.bytes.assign(b, b + n);
        }
        CHmiBufferStreamRO s(b, n);
        if (v.type == REG_TYPE_UINT32) {
            // An integer counts as decoded only when the record is exactly 4 bytes and the read
            // succeeds; a record of 3 or 5 bytes is shown as undecodable hex.
            v.bDecoded = n == 4 && readUInt32(&s, v.number);
        } else if (v.type == REG_TYPE_STRING) {
            THmiString<unsigned short> text;
            // The string must use up the whole record: a read that stops before the end (tell
            // below n) leaves trailing bytes, and the value is marked undecodable.
            v.bDecoded = readString(&s, text) && s.tell() == static_cast<long>(n);
            if (v.bDecoded) {
                v.text = toUtf8(text);
            }
        } else if (v.type == REG_TYPE_BUFFER) {
            // A buffer's raw bytes are its value, so any length, including zero, decodes.
            v.bDecoded = true;
        }
        app.values.push_back(v);
    }
    return true;
}

// taken is -2 when nothing is taken, -1 for the base file, 0 or 1 for a numbered copy; files[taken
// + 1] is the taken file. nBadApps counts applications whose images do not load and, with
// bTreeLoaded, decides the exit code.
struct SStore {
    std::string base;
    SFile files[3]; // base, .0, .1
    int taken = -2;
    int nextVersion = -1;
    std::string reason;
    bool bTreeLoaded = false;
    bool bHasBuild = false;
    unsigned int nBuild = 0;
    std::vector<SApp> apps;
    int nBadApps = 0;
};

void inspect(SStore& st)
{
    // All three files are read and kept, readable or not, so the output can report every file's
    // status, not only the taken one.
    for (int i = 0; i < 3; ++i) {
        SFile& f = st.files[i];
        f.iVersion = i - 1;
        f.path = i == 0 ? st.base : st.base + (i == 1 ? ".0" : ".1");
        CHmiFlashFS::readFile(f.path.c_str(), f.info, f.image);
    }
    const SFile& base = st.files[0];
    const SFile& a = st.files[1];
    const SFile& b = st.files[2];
    bool bA = a.info.eResult == CHmiFlashFS::eReadOk;
    bool bB = b.info.eResult == CHmiFlashFS::eReadOk;
    // The base file is offered to selectCopy only when neither numbered copy is readable, so a
    // readable base never wins over a readable ".0" or ".1".
    bool bBase = !bA && !bB && base.info.eResult == CHmiFlashFS::eReadOk;
    // The branches below do not re-decide the choice; they explain it from taken and the two
    // readability flags. Example: ".0" readable with session 3 and ".1" missing gives taken 0 with
    // bB false, so "only .0 is readable (.1: missing)".
    st.taken = CHmiFlashFS::selectCopy(bA, a.info.nSession, bB, b.info.nSession, bBase, st.nextVersion);
    // snprintf truncates a message that would pass 160 bytes.
    char buf[160];
    if (st.taken == 0 && bB) {
        std::snprintf(buf, sizeof buf, "both copies readable; .0 has the higher or equal session (%u >= %u)",
                      a.info.nSession, b.info.nSession);
    } else if (st.taken == 1 && bA) {
        std::snprintf(buf, sizeof buf, "both copies readable; .1 has the higher session (%u > %u)", b.info.nSession,
                      a.info.nSession);
    } else if (st.taken == 0) {
        std::snprintf(buf, sizeof buf, "only .0 is readable (.1: %s)", statusName(b.info.eResult));
    } else if (st.taken == 1) {
        std::snprintf(buf, sizeof buf, "only .1 is readable (.0: %s)", statusName(a.info.eResult));
    } else if (st.taken == -1) {
        std::snprintf(buf, sizeof buf, "neither numbered copy is readable; the base file is");
    } else {
        std::snprintf(buf, sizeof buf, "no file is readable: the registry starts empty");
    }
    st.reason = buf;
    // With nothing taken there is no image to load; bTreeLoaded stays false and exitCode returns
    // 1.
    if (st.taken < -1) {
        return;
    }
    CHmiBufferStream& image = st.files[st.taken + 1].image;
    // Rewinding makes the load start at the image's first byte wherever the stream's position was
    // left after reading.
    image.rewind();
    CHmiAvlTree tree;
    st.bTreeLoaded = tree.loadData(&image);
    if (!st.bTreeLoaded) {
        return;
    }
    const void* p = nullptr;
    unsigned int n = 0;
    // The build version is accepted only as a 4-byte record, copied in host byte order; the test
    // store's 0x0A0B shows as 2571.
    if (tree.getRecord(CHmiFlashFS::BUILD_VERSION_KEY, p, n) && n == 4) {
        std::memcpy(&st.nBuild, p, 4);
        st.bHasBuild = true;
    }
    std::vector<unsigned short> keys;
    tree.getKeys(keys);
    for (unsigned short key : keys) {
        // The build version shares the outer tree with the applications but is not an application
        // image.
        if (key == CHmiFlashFS::BUILD_VERSION_KEY) {
            continue;
        }
        tree.getRecord(key, p, n);
        SApp app;
        app.index = key;
        // An application that does not load is still appended, with bLoaded false, so the listing
        // shows it, and it is counted so the exit code becomes 3.
        if (!decodeApp(static_cast<const unsigned char*>(p), n, app)) {
            ++st.nBadApps;
        }
        st.apps.push_back(app);
    }
}

void printFilesText(const SStore& st)
{
    for (const SFile& f : st.files) {
        // One line per file in base, ".0", ".1" order. Size is shown except for missing files,
        // CRCs only for statuses reached after reading the whole file, and the session only for
        // readable files.
        std::printf("file %-4s %-8s %s", roleName(f.iVersion), statusName(f.info.eResult), f.path.c_str());
        if (f.info.eResult != CHmiFlashFS::eReadMissing) {
            std::printf("  size %ld", f.info.nFileSize);
        }
        if (f.info.eResult == CHmiFlashFS::eReadOk || f.info.eResult == CHmiFlashFS::eReadBadCrc ||
            f.info.eResult == CHmiFlashFS::eReadBadData || f.info.eResult == CHmiFlashFS::eReadBadImage) {
            std::printf("  crc stored 0x%08x computed 0x%08x", f.info.nStoredCrc, f.info.nComputedCrc);
        }
        if (f.info.nMethod >= 0) {
            std::printf("  method %s", f.info.nMethod == 0 ? "stored" : "compressed");
        }
        if (f.info.eResult == CHmiFlashFS::eReadOk) {
            std::printf("  session %u", f.info.nSession);
        }
        std::printf("\n");
    }
    if (st.taken >= -1) {
        // The session shown is the taken file's own, read through files[taken + 1].
        std::printf("taken %s (session %u): %s; next flush writes %s\n", roleName(st.taken),
                    st.files[st.taken + 1].info.nSession, st.reason.c_str(), roleName(st.nextVersion));
    } else {
        std::printf("taken none: %s; next flush writes %s\n", st.reason.c_str(), roleName(st.nextVersion));
    }
    // This error appears only when a copy was taken but its image failed; with nothing taken, the
    // "taken none" line already explains.
    if (st.taken >= -1 && !st.bTreeLoaded) {
        std::printf("error: the registry image of the taken copy does not load\n");
    }
    if (st.bTreeLoaded) {
        if (st.bHasBuild) {
            std::printf("build version %u (0x%08x)\n", st.nBuild, st.nBuild);
        } else {
            std::printf("build version missing\n");
        }
    }
}

void printFilesJson(const SStore& st)
{
    // Writes the members of the top-level object without its braces: main opens and closes it, and
    // printAppsJson or the verify fields follow with a leading comma. Roles and statuses are fixed
    // literals and go in quotes directly; paths and the reason go through jsonString.
    std::printf("\"store\": %s, \"files\": [", jsonString(st.base).c_str());
    for (int i = 0; i < 3; ++i) {
        const SFile& f = st.files[i];
        std::printf("%s{\"role\": \"%s\", \"path\": %s, \"status\": \"%s\"", i > 0 ? ", " : "", roleName(f.iVersion),
                    jsonString(f.path).c_str(), statusName(f.info.eResult));
        if (f.info.eResult != CHmiFlashFS::eReadMissing) {
            std::printf(", \"size\": %ld", f.info.nFileSize);
        }
        if (f.info.eResult == CHmiFlashFS::eReadOk || f.info.eResult == CHmiFlashFS::eReadBadCrc ||
            f.info.eResult == CHmiFlashFS::eReadBadData || f.info.eResult == CHmiFlashFS::eReadBadImage) {
            std::printf(", \"storedCrc\": %u, \"computedCrc\": %u", f.info.nStoredCrc, f.info.nComputedCrc);
        }
        if (f.info.nMethod >= 0) {
            // Unlike the text form, JSON gives the raw method number rather than "stored" or
            // "compressed".
            std::printf(", \"method\": %d", f.info.nMethod);
        }
        if (f.info.eResult == CHmiFlashFS::eReadOk) {
            std::printf(", \"session\": %u", f.info.nSession);
        }
        std::printf("}");
    }
    std::printf("], \"taken\": ");
    if (st.taken >= -1) {
        std::printf("\"%s\"", roleName(st.taken));
    } else {
        // null, not a role string, when no file was taken.
        std::printf("null");
    }
    std::printf(", \"reason\": %s, \"nextFlush\": \"%s\", \"imageLoads\": %s", jsonString(st.reason).c_str(),
                roleName(st.nextVersion), st.bTreeLoaded ? "true" : "false");
    if (st.bHasBuild) {
        std::printf(", \"buildVersion\": %u", st.nBuild);
    }
}

void printAppsText(const SStore& st)
{
    for (const SApp& app : st.apps) {
        if (!app.bLoaded) {
            std::printf("application %u: image does not load\n", app.index);
            continue;
        }
        // String values print in JSON quoting, so the test's Rädio "1" shows as "Rädio \"1\"" with
        // its UTF-8 kept.
        std::printf("application %u: %zu values\n", app.index, app.values.size());
        for (const SValue& v : app.values) {
            std::printf("  carkey %2u  subkey %4u  %-7s ", v.carKey, v.subKey, typeName(v.type));
            if (!v.bDecoded) {
                // Text output separates hex bytes with spaces ("00 01 fe ff"); the JSON form joins
                // them ("0001feff").
                std::printf("undecodable %s\n", hexBytes(v.bytes, " ").c_str());
            } else if (v.type == REG_TYPE_UINT32) {
                std::printf("%u (0x%08x)\n", v.number, v.number);
            } else if (v.type == REG_TYPE_STRING) {
                std::printf("%s\n", jsonString(v.text).c_str());
            } else {
                std::printf("%zu bytes: %s\n", v.bytes.size(), hexBytes(v.bytes, " ").c_str());
            }
        }
    }
}

void printAppsJson(const SStore& st)
{
    std::printf(", \"applications\": [");
    bool bFirstApp = true;
    for (const SApp& app : st.apps) {
        // bFirstApp and bFirst put a comma before every element but the first, keeping both arrays
        // valid JSON; an application that does not load appears with "loads": false and an empty
        // values array.
        std::printf("%s{\"index\": %u, \"loads\": %s, \"values\": [", bFirstApp ? "" : ", ", app.index,
                    app.bLoaded ? "true" : "false");
        bFirstApp = false;
        bool bFirst = true;
        for (const SValue& v : app.values) {
            std::printf("%s{\"carKey\": %u, \"subKey\": %u, \"type\": \"%s\"", bFirst ? "" : ", ", v.carKey, v.subKey,
                        typeName(v.type));
            bFirst = false;
            if (!v.bDecoded) {
                std::printf(", \"undecodable\": \"%s\"}", hexBytes(v.bytes, "").c_str());
            } else if (v.type == REG_TYPE_UINT32) {
                std::printf(", \"value\": %u}", v.number);
            } else if (v.type == REG_TYPE_STRING) {
                std::printf(", \"value\": %s}", jsonString(v.text).c_str());
            } else {
                std::printf(", \"hex\": \"%s\"}", hexBytes(v.bytes, "").c_str());
            }
        }
        std::printf("]}");
    }
    std::printf("]");
}

// 1 when no file is taken; 3 when a copy is taken but its image or any application image does not
// load; 0 otherwise.
int exitCode(const SStore& st)
{
    if (st.taken < -1) {
        return 1;
    }
    return st.bTreeLoaded && st.nBadApps == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (hmiToolAnswersVersion(argc, argv, "cfgvault")) {
        return 0;
    }
    bool bJson = false;
    std::vector<std::string> args;
    // Options may appear anywhere among the arguments; --help or -h exits at once with 0, even
    // after other arguments, and every other word is positional.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            bJson = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            args.push_back(argv[i]);
        }
    }
    // Exactly two positionals are needed, the command and a non-empty path; anything else, such as
    // an unknown command or a missing path, exits 2.
    if (args.size() != 2 || (args[0] != "dump" && args[0] != "verify") || args[1].empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    SStore st;
    const std::string& path = args[1];
    // "vault" becomes "vault.ffs", read with "vault.ffs.0" and "vault.ffs.1"; "vault.ffs" is used
    // as given.
    bool bIsBase = path.size() >= 4 && path.compare(path.size() - 4, 4, ".ffs") == 0;
    st.base = bIsBase ? path : path + ".ffs";
    inspect(st);
    // The exit code is fixed before printing, so the verify summary and the JSON "ok" both follow
    // it.
    int rc = exitCode(st);

    bool bDump = args[0] == "dump";
    if (bJson) {
        std::printf("{");
        printFilesJson(st);
        if (bDump) {
            printAppsJson(st);
        } else {
            // "readable" is true whenever a file was taken, even when its contents do not load and
            // rc is 3.
            std::printf(", \"readable\": %s, \"ok\": %s", st.taken >= -1 ? "true" : "false", rc == 0 ? "true" : "false");
        }
        std::printf("}\n");
    } else {
        std::printf("store %s\n", st.base.c_str());
        printFilesText(st);
        if (bDump) {
            printAppsText(st);
        } else {
            std::printf("%s\n", rc == 0 ? "verify: ok" : rc == 1 ? "verify: no readable copy" : "verify: contents do not load");
        }
    }
    return rc;
}
