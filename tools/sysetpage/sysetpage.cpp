// sysetpage: stands in for the platform process that owns the settings page.
// Creates the page from the built-in defaults (optionally with coding blocks
// from files), changes items under the page's write lock, shows and removes
// it. Uses the page client's object names, lock protocol and layout.
#include "HmiToolOptions.h"
#include "HmiToolVersion.h"
#include "CMxbBinaryStream.h"
#include "CSysetPageImage.h"
#include "CodingFeature.h"
#include "CSysetPageWriter.h"
#include "SysetDefaults.h"
#include "SysetPageGet.h"
#include "SysetPageGetSh.h"
#include "SysetPageTypes.h"
#include "SysetShAccObj.h"

#include "HmiByteOrder.h"
#include "HmiPlatform.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

const char* const kUsage =
    "usage: sysetpage [--page NAME] [--lock NAME] [--create-lock NAME] COMMAND\n"
    "commands:\n"
    "  create [--blocks DIR] [--cb-version V] [--adj-version V] [--group G]\n"
    "                     create (or overwrite) the page from the built-in defaults; coding\n"
    "                     blocks 1-17 come from DIR where it has a file named after the\n"
    "                     block's number, its settings name or its coding block name\n"
    "                     (the block files of codingtool); kind-0 items get data version V\n"
    "                     (default 0x0613), the adjustment block version V (default 2);\n"
    "                     new objects are this user's alone (0600), or readable by group G\n"
    "                     as well (0640); objects there already are used only when they are\n"
    "                     this user's or root's and nobody else may write them\n"
    "  set ID HEX         write HEX to item ID (a one-byte field takes the field's value)\n"
    "  set-block N FILE   write coding block N from FILE (exactly the block's size)\n"
    "  dump [--json]      every item with kind, data version and value\n"
    "  remove [--force]   remove the page, its access object and the creation lock (after\n"
    "                     a change under way; only this user's or root's objects); --force\n"
    "                     removes whatever the names hold (what a dead or foreign process left)\n"
    "names default to /sysetpage, /sysetpage-lock, /sysetpage-create-lock, or come from\n"
    "SYSETPAGE_PAGE, SYSETPAGE_LOCK and SYSETPAGE_CREATE_LOCK in the environment.\n";

// Bad usage prints the text on standard error and exits 2; --help prints the same text on standard
// output and exits 0.
int usage()
{
    fputs(kUsage, stderr);
    return 2;
}

int failure(const std::string& text)
{
    // Every error is one prefixed line on standard error, and the exit status is 1.
    fprintf(stderr, "sysetpage: %s\n", text.c_str());
    return 1;
}

// A hex value, "0x" in front or not.
bool parseHex(const std::string& text, Bytes& out)
{
    // The output is cleared first. Only a lower-case "0x" prefix is stripped: "0x0a1B" gives 0A
    // 1B, while "0X0a" is refused because 'X' is not a hex digit.
    out.clear();
    return hmiToolParseHex(text.compare(0, 2, "0x") == 0 ? text.substr(2) : text, out);
}

std::string hex(const unsigned char* p, unsigned int n)
{
    // Upper-case digits, used by dump; the shared hexBytes writes lower case.
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 2);
    for (unsigned int i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0xF];
    }
    return s;
}

// Reads the block file 'path' for coding block 'block' (at most its size).
// What is not a regular file, or is larger than the block, is refused before
// anything is read, and no more than the block's size and one byte is ever
// read. False with the reason in 'why'.
bool readBlockFile(const std::string& path, unsigned int block, Bytes& out, std::string& why)
{
    // The limit is the block's size in the built-in defaults.
    const unsigned long long limit = sysetDefaults_getSizeById(block);
    std::error_code ec;
    // status follows symbolic links, so a link to a regular file is accepted. A missing path and a
    // failed query are reported separately.
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) {
        why = "cannot read '" + path + "': " + (ec ? ec.message() : std::string("no such file"));
        return false;
    }
    if (!std::filesystem::is_regular_file(st)) {
        why = "'" + path + "' is not a regular file";
        return false;
    }
    // Checking the size before opening refuses an oversized file without reading any of it.
    const unsigned long long size = std::filesystem::file_size(path, ec);
    const std::string tooLarge = " bytes, block " + std::to_string(block) + " has " + std::to_string(limit);
    if (ec) {
        why = "cannot read '" + path + "': " + ec.message();
        return false;
    }
    if (size > limit) {
        why = "'" + path + "' has " + std::to_string(size) + tooLarge;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read '" + path + "'";
        return false;
    }
    // One byte more than the limit is requested. If the file grew after the size check, it shows
    // as too large instead of being cut to the block's size; with a limit of 16, reading 17 bytes
    // refuses the file.
    out.assign(static_cast<size_t>(limit) + 1, 0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Reaching end of file early sets eof and fail, which is expected for a shorter file; only
    // bad() counts as a read error.
    if (in.bad()) {
        why = "cannot read '" + path + "'";
        return false;
    }
    // gcount is the number of bytes actually read, so a file shorter than the block gives fewer
    // bytes. Callers judge whether that size is acceptable.
    out.resize(static_cast<size_t>(in.gcount()));
    if (out.size() > limit) {
        why = "'" + path + "' has more than " + std::to_string(limit) + tooLarge;
        return false;
    }
    return true;
}

// Block names of the whole items, from the generated getters.
std::map<unsigned int, std::string> blockNames()
{
    std::map<unsigned int, std::string> names;
    unsigned int count = 0;
    // The ids and names come from the generated getter table, and count gives its length.
    const SSysetDefaultsGetter* g = sysetDefaults_getGetters(&count);
    const std::string prefix = "hxuSysetDefaults_getCb";
    for (unsigned int i = 0; i < count; ++i) {
        std::string n = g[i].pszName;
        // Only kind-0 ids whose getter name has the prefix and more than three further characters
        // count. The name is the text between the prefix and the last three characters, so the
        // prefix plus "Seat" plus three characters gives "Seat".
        if (SysetId_kind(g[i].nId) == 0 && n.compare(0, prefix.size(), prefix) == 0 && n.size() > prefix.size() + 3) {
            names[g[i].nId] = n.substr(prefix.size(), n.size() - prefix.size() - 3);
        }
    }
    return names;
}

struct SNames {
    std::string page;
    std::string lock;
    std::string create;
};

int cmdCreate(const SNames& names, const std::vector<std::string>& args)
{
    std::string blocks;
    // Both versions start at the built-in defaults and are replaced only by the options.
    unsigned long long cbVersion = sysetDefaults_getCBVersion();
    unsigned long long adjVersion = sysetDefaults_getAdjVersion();
    // Stays -1 when --group is absent, and is handed to setReaderGroup as it is.
    int group = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        // Every option needs a value after it. An option at the end, or any other word, ends in
        // usage.
        if (args[i] == "--blocks" && i + 1 < args.size()) {
            blocks = args[++i];
        } else if (args[i] == "--group" && i + 1 < args.size()) {
            group = hmi_group_id(args[++i].c_str());
            if (group < 0) {
                return failure("no group '" + args[i] + "'");
            }
        } else if (args[i] == "--cb-version" && i + 1 < args.size()) {
            // The range limits of 0xFFFF and 0xFF make the narrowing casts at image.addDefaults
            // lossless.
            if (!hmiToolParseNumber(args[++i], 0xFFFF, cbVersion)) {
                return failure("bad --cb-version '" + args[i] + "'");
            }
        } else if (args[i] == "--adj-version" && i + 1 < args.size()) {
            if (!hmiToolParseNumber(args[++i], 0xFF, adjVersion)) {
                return failure("bad --adj-version '" + args[i] + "'");
            }
        } else {
            return usage();
        }
    }
    CSysetPageImage image;
    // The defaults are filled in first, so block files only replace items that already have a
    // value.
    if (!image.addDefaults(static_cast<unsigned short>(cbVersion), static_cast<unsigned char>(adjVersion))) {
        return failure("the built-in defaults do not make a page");
    }
    if (!blocks.empty()) {
        std::error_code ec;
        // The error_code form returns false for a missing path or a failed query instead of
        // throwing.
        if (!std::filesystem::is_directory(blocks, ec)) {
            return failure("block folder '" + blocks + "' is not a readable folder");
        }
        const std::map<unsigned int, std::string> names2 = blockNames();
        // The coding blocks are items 1 to 17. A block with no file in the folder keeps its
        // default value.
        for (unsigned int n = 1; n <= 17; ++n) {
            auto it = names2.find(n);
            std::string coding;
            // Every CAF is scanned, and the last one whose block is item n supplies the coding
            // block file name. The length from blockOfCaf is not used here.
            for (unsigned short caf = CODING_CAF_FIRST; caf < CODING_CAF_FIRST + CODING_BLOCK_COUNT; ++caf) {
                unsigned int item = 0;
                unsigned int length = 0;
                if (CMxbBinaryStream::blockOfCaf(caf, item, length) && item == n) {
                    coding = blocks + "/" + sCODING_BLOCK_NAMES[caf - CODING_CAF_FIRST];
                }
            }
            // Tried in order: the number, the settings name, then the coding block name. An empty
            // candidate is skipped.
            std::string candidates[] = {blocks + "/" + std::to_string(n),
                                        it != names2.end() ? blocks + "/" + it->second : std::string(), coding};
            for (const std::string& path : candidates) {
                // An error while checking counts as absent. The first path that exists is used,
                // and the loop then breaks.
                if (path.empty() || !std::filesystem::exists(path, ec)) {
                    continue;
                }
                Bytes data;
                std::string why;
                if (!readBlockFile(path, n, data, why)) {
                    return failure(why);
                }
                // A size the defaults refuse and a value the image refuses are both reported as a
                // size mismatch.
                if (!sysetDefaults_validateItemSize(n, data.data(), static_cast<unsigned int>(data.size())) ||
                    !image.setValue(n, data.data(), static_cast<unsigned int>(data.size()))) {
                    return failure("'" + path + "' has " + std::to_string(data.size()) + " bytes, block " +
                                   std::to_string(n) + " has " + std::to_string(sysetDefaults_getSizeById(n)));
                }
                break;
            }
        }
    }
    Bytes page(SYSETPAGE_SIZE);
    // build lays every item out into the SYSETPAGE_SIZE buffer and fails when they need more room.
    if (!image.build(page.data())) {
        return failure("the items do not fit the page");
    }
    CSysetPageWriter writer(names.page.c_str(), names.lock.c_str());
    writer.setReaderGroup(group);
    // The create-lock name used here was set in main through SysetShAccObj_setCreateLockName.
    if (!writer.create(page.data())) {
        return failure(writer.error());
    }
    return 0;
}

int cmdSet(const SNames& names, unsigned int id, const Bytes& data)
{
    CSysetPageWriter writer(names.page.c_str(), names.lock.c_str());
    // open must succeed before setItem is tried; either failure reports the writer's own error
    // text.
    if (!writer.open() || !writer.setItem(id, data.data(), static_cast<unsigned int>(data.size()))) {
        return failure(writer.error());
    }
    return 0;
}

int cmdDump(const SNames& names, bool bJson)
{
    // Attaches as a reader through the page client, with the same page and lock names the writer
    // uses.
    int rc = SysetPageGetSh_attach(names.page.c_str(), names.lock.c_str());
    if (rc != SYSET_OK) {
        return failure("cannot attach the page '" + names.page + "' (" + std::to_string(rc) + ")");
    }
    SSysetChangeAttr attr = {0, 0};
    SysetPageGetSh_getChangeAttr(&attr);
    unsigned short length = 0;
    const unsigned char* table = nullptr;
    if (SysetPageGetSh_getLookupTable(&length, &table) != SYSET_OK) {
        return failure("the page has no valid format");
    }
    // The table sits right behind the page's 3-byte header in the snapshot.
    Bytes image(table - SYSETPAGE_HEADER_SIZE, table - SYSETPAGE_HEADER_SIZE + SYSETPAGE_SIZE);
    SSysetPage page;
    // Reads go through the copy, so a later change to the live page does not mix into this dump.
    SysetPageGet_init(&page, image.data());
    if (bJson) {
        printf("{\"page\": \"%s\", \"changeCounter\": %u, \"changeTime\": %u, \"items\": [", names.page.c_str(),
               attr.nChangeCounter, attr.nChangeTime);
    } else {
        printf("page %s: change counter %u, change time %u, %u items\n", names.page.c_str(), attr.nChangeCounter,
               attr.nChangeTime, static_cast<unsigned int>(length / SYSETPAGE_TABLE_ENTRY_SIZE));
    }
    // Items' data follow the table in table order.
    unsigned int offset = SYSETPAGE_HEADER_SIZE + length;
    // Each table entry holds a little-endian 32-bit id and, four bytes in, a 16-bit size. With a
    // table of length L, the first item's data starts at SYSETPAGE_HEADER_SIZE + L.
    for (unsigned int i = 0; i < length / SYSETPAGE_TABLE_ENTRY_SIZE; ++i) {
        const unsigned int id = hmi_get_le32(page.pTable + i * SYSETPAGE_TABLE_ENTRY_SIZE);
        const unsigned int entrySize = hmi_get_le16(page.pTable + i * SYSETPAGE_TABLE_ENTRY_SIZE + 4);
        const unsigned int at = offset;
        offset += entrySize;
        const unsigned char* p = nullptr;
        unsigned int size = 0;
        unsigned short version = 0;
        int r = SYSET_OK;
        if (SysetId_kind(id) == 2) {
            // A kind-2 item is shown whole, from its own place: its id would
            // name a range of the first kind-2 item, which may be shorter.
            if (at + entrySize > SYSETPAGE_SIZE) {
                r = SYSET_BAD_FORMAT;
            } else {
                p = image.data() + at;
                size = entrySize;
                // The version is byte 8 of the item when it has more than 8 bytes, and 0
                // otherwise.
                version = size > 8 ? p[8] : 0;
            }
        } else {
            // Every other kind is found by its id through the page client.
            r = SysetPageGet_locate(&page, id, &p, &size, &version);
        }
        if (bJson) {
            // A comma goes before every entry except the first, and each entry starts on a new
            // line. An unreadable item carries its error code instead of a value.
            printf("%s\n  {\"id\": \"0x%08X\", \"kind\": %u, ", i == 0 ? "" : ",", id, SysetId_kind(id));
            if (r == SYSET_OK) {
                printf("\"version\": %u, \"size\": %u, \"value\": \"%s\"}", version, size, hex(p, size).c_str());
            } else {
                printf("\"error\": %d}", r);
            }
        } else if (r == SYSET_OK) {
            printf("0x%08X kind %u version 0x%04X size %u %s\n", id, SysetId_kind(id), version, size,
                   hex(p, size).c_str());
        } else {
            printf("0x%08X kind %u unreadable (%d)\n", id, SysetId_kind(id), r);
        }
    }
    if (bJson) {
        // Closes the item array and the object opened before the loop.
        printf("\n]}\n");
    }
    // A failing flush, such as a write error on standard output, makes the exit status 1.
    return fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The version check comes before anything else, so "--version" works without any names or
    // environment.
    if (hmiToolAnswersVersion(argc, argv, "sysetpage")) {
        return 0;
    }
    SNames names;
    const char* env = getenv("SYSETPAGE_PAGE");
    // An empty environment variable counts as unset.
    names.page = env != nullptr && *env != '\0' ? env : SYSETPAGE_DEFAULT_PAGE_NAME;
    env = getenv("SYSETPAGE_LOCK");
    names.lock = env != nullptr && *env != '\0' ? env : SYSETPAGE_DEFAULT_LOCK_NAME;
    // The create-lock name comes from the access-object code, and --create-lock can replace it
    // below.
    names.create = SysetShAccObj_getCreateLockName();

    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    // Leading options are read up to the first other word, which is the command. An option with no
    // value after it becomes the command itself and ends in usage.
    for (; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        if ((args[i] == "--page" || args[i] == "--lock" || args[i] == "--create-lock") && i + 1 < args.size()) {
            std::string& target = args[i] == "--page" ? names.page : args[i] == "--lock" ? names.lock : names.create;
            target = args[++i];
            continue;
        }
        break;
    }
    if (i >= args.size()) {
        return usage();
    }
    // Each name must be '/' followed by at least one character and no further '/': "/a" passes,
    // "/" and "/a/b" fail.
    for (const std::string* n : {&names.page, &names.lock, &names.create}) {
        if (n->size() < 2 || (*n)[0] != '/' || n->find('/', 1) != std::string::npos) {
            return failure("object name '" + *n + "' must be '/' and a name without further '/'");
        }
    }
    // Set before any command runs, so every command's access-object calls use the chosen
    // create-lock name.
    SysetShAccObj_setCreateLockName(names.create.c_str());
    const std::string cmd = args[i];
    std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    if (cmd == "create") {
        return cmdCreate(names, rest);
    }
    if (cmd == "set" && rest.size() == 2) {
        unsigned long long id = 0;
        Bytes data;
        // The id may be written in any base hmiToolParseNumber reads, up to 32 bits.
        if (!hmiToolParseNumber(rest[0], 0xFFFFFFFFull, id)) {
            return failure("bad item id '" + rest[0] + "'");
        }
        // An empty value, such as "" or a bare "0x", is refused.
        if (!parseHex(rest[1], data) || data.empty()) {
            return failure("bad hex value '" + rest[1] + "'");
        }
        return cmdSet(names, static_cast<unsigned int>(id), data);
    }
    if (cmd == "set-block" && rest.size() == 2) {
        unsigned long long n = 0;
        Bytes data;
        // Parsing allows 0, so 0 is refused separately, leaving blocks 1 to 17.
        if (!hmiToolParseNumber(rest[0], 17, n) || n == 0) {
            return failure("coding blocks are 1 to 17, not '" + rest[0] + "'");
        }
        std::string why;
        // The file may be shorter than the block; setItem decides whether that size is accepted.
        if (!readBlockFile(rest[1], static_cast<unsigned int>(n), data, why)) {
            return failure(why);
        }
        // The block number is used as the item id.
        return cmdSet(names, static_cast<unsigned int>(n), data);
    }
    if (cmd == "dump" && (rest.empty() || (rest.size() == 1 && rest[0] == "--json"))) {
        // A single "--json" after dump selects JSON output; no argument means text.
        return cmdDump(names, !rest.empty());
    }
    if (cmd == "remove" && (rest.empty() || (rest.size() == 1 && rest[0] == "--force"))) {
        std::string error;
        // --force is passed on as the last flag. An empty error text gets a general message.
        return CSysetPageWriter::remove(names.page.c_str(), names.lock.c_str(), names.create.c_str(), !rest.empty(),
                                        &error)
                   ? 0
                   : failure(error.empty() ? std::string("could not remove every object") : error);
    }
    // Any other word, or a known command with the wrong arguments, ends in usage.
    return usage();
}
