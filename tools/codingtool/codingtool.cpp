// codingtool: shows a head unit's coding as the coding tables read it, from a
// folder of block files or from the settings page.
#include "HmiToolOptions.h"
#include "HmiToolVersion.h"
#include "CCarCfgService.h"
#include "CFileBinaryStreamSource.h"
#include "CHmiVariantServer.h"
#include "CL6CodingVerification.h"
#include "CSystemPropertyService.h"
#include "CVACoding.h"
#include "CodingFeature.h"

#include "CModHostManager.h"
#include "HmiAssert.h"
#include "ModHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The coding loader refuses larger blocks.
const unsigned long long kMaxBlockFileSize = 0xFFFF;

// Reads a head unit's coding and prints it as text or as one JSON object. The coding comes either
// from a folder with one file per coding block or from a shared settings page. main parses the
// command line into SOptions and checks the block folder's files before anything opens them. It
// then installs assert and print hooks that collect every library report into g_reports, which
// each output lists. variant N is answered by a CHmiVariantServer inside a CPluginHost. show and
// feature N open a CVACoding directly, and show first gathers everything into an SShow that
// showText or showJson renders. The output is built in a string and written once at the end, so a
// source that cannot be attached leaves stdout empty and puts only an error on stderr.
const char* const kUsage =
    "usage: codingtool (--dir DIR | --page [--page-name NAME] [--lock-name NAME]) [--json]\n"
    "                  [show | feature N | variant N [--role R]]\n"
    "  --dir DIR          read the coding blocks from DIR (one file per block, named like the block)\n"
    "  --page             read them from the settings page (names: --page-name/--lock-name, else\n"
    "                     SYSETPAGE_PAGE and SYSETPAGE_LOCK, else /sysetpage and /sysetpage-lock)\n"
    "  show               (default) validity, VA checksum, every parameter with its value and\n"
    "                     value name, the set features, the verification errors, the diagnostic page\n"
    "  feature N          whether feature N is set, with its parameter and value\n"
    "  variant N          whether feature N is set as the variant server answers it: coding (VA)\n"
    "                     features 1-3881, internal (IVA) features 20001-21617, composite (EVA)\n"
    "                     features 40001-40998; other numbers belong to variant clients, of\n"
    "                     which the tool has none. --role R: the process role the composite\n"
    "                     features see (0 none, 1 main HMI, 2 rear-seat, 3 cluster; default 1)\n"
    "  --json             the same as one JSON object\n"
    "exit code: 0 done, 1 the coding is invalid (show) or the feature is not set, 2 usage or source error\n";

// Filled by onReport and onPrint while the hooks installed in main are active. Both output forms
// of show and variant list these lines.
std::vector<std::string> g_reports;

void onReport(const SHmiAssertReport& r, void*)
{
    // An assert report becomes its expression, followed by ': ' and the message only when the
    // message is not empty.
    g_reports.push_back(r.expression + (r.message.empty() ? std::string() : ": " + r.message));
}

// A null line is kept as an empty entry, so the list still has one entry per call.
void onPrint(const char* line, void*) { g_reports.push_back(line != nullptr ? line : ""); }

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Control characters of the diagnostic page shown readably.
std::string visible(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        // Each newline is followed by four spaces, so continuation lines stay indented under the
        // 'diagnostic page:' heading. Other control bytes print as hex in angle brackets, e.g.
        // 0x03 prints as <03>.
        if (c == '\n') {
            out += "\n    ";
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string narrow(const THmiString<unsigned short>& w)
{
    std::string s;
    // Each code unit is cast to char, so only its low byte is kept.
    for (size_t i = 0; i < w.getLength(); ++i) {
        s += static_cast<char>(w.getAt(i));
    }
    return s;
}

// The plugin manager of the tool's process with a system property service
// registered in it; the manager is disposed before the service is freed.
class CPluginHost {
public:
    CPluginHost()
    {
        // The globals are set up first, then m_properties is registered under
        // ISystemPropertyService. The service is a member, so it is destroyed only after the
        // destructor body has disposed the manager.
        modhost::CModHostManager::initPluginManagerGlobals(nullptr);
        modhost::registerStaticPlugin<CSystemPropertyService, ISystemPropertyService>(m_properties);
    }
    ~CPluginHost() { dispose(); }
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    CSystemPropertyService& properties() { return m_properties; }
    // Runs only once, guarded by m_bDisposed. runVariant disposes early to order teardown against
    // its server, and the destructor's later call then does nothing.
    void dispose()
    {
        if (!m_bDisposed) {
            m_bDisposed = true;
            modhost::CModHostManager::disposePluginManagerGlobal();
        }
    }

private:
    CSystemPropertyService m_properties;
    bool m_bDisposed = false;
};

// One row of show's parameter list. nIndex points into sCODING_FEATURES, and bLoaded tells whether
// getCodingVal returned a value. strValueName stays empty for multi-byte values, for values that
// were not loaded, and when no name was found.
struct SParameter {
    unsigned int nIndex; // first record
    bool bLoaded;
    unsigned int nValue;
    std::string strValueName;
};

int usage()
{
    fputs(kUsage, stderr);
    return 2;
}

int failure(const std::string& text)
{
    fprintf(stderr, "codingtool: %s\n", text.c_str());
    return 2;
}

// Accepts whatever hmiToolParseNumber reads up to 0xFFFFFFFF. It also parses --role, whose upper
// bound of 3 is checked by the caller.
bool parseFeature(const std::string& text, unsigned int& number)
{
    unsigned long long v = 0;
    if (!hmiToolParseNumber(text, 0xFFFFFFFFull, v)) {
        return false;
    }
    number = static_cast<unsigned int>(v);
    return true;
}

const CODING_FEATURE* findFeature(unsigned int number)
{
    // Linear search in table order. The first record with that feature number wins, and null means
    // the number has no record.
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        if (sCODING_FEATURES[x].eVACodingFeature == number) {
            return &sCODING_FEATURES[x];
        }
    }
    return nullptr;
}

const char* kindOf(unsigned int number)
{
    // Classifies by range, e.g. 311 is VA and 40015 is EVA. 0, or any number outside the three
    // ranges, is 'client'.
    if (number >= 1 && number <= 3881) {
        return "VA";
    }
    if (number >= IVA_FEATURE_FIRST && number <= IVA_FEATURE_LAST) {
        return "IVA";
    }
    if (number >= EVA_FEATURE_FIRST && number <= EVA_FEATURE_LAST) {
        return "EVA";
    }
    return "client";
}

// What the command line asks for.
struct SOptions {
    std::string dir;
    bool bPage = false;
    bool bJson = false;
    std::string pageName;
    std::string lockName;
    enum ECommand { eShow, eFeature, eVariant } eCommand = eShow;
    unsigned int nFeature = 0;
    // The process role handed to the variant server. Only 0 to 3 pass parseOptions.
    unsigned int nRole = eProcUnitRoleMain;
};

// Parses the command line into 'options'. False: the tool ends with 'rc'.
bool parseOptions(int argc, char** argv, SOptions& options, int& rc)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // The environment names are read before the loop, so --page-name or --lock-name given anywhere
    // on the line override them.
    const char* envPage = getenv("SYSETPAGE_PAGE");
    const char* envLock = getenv("SYSETPAGE_LOCK");
    options.pageName = envPage != nullptr ? envPage : "/sysetpage";
    options.lockName = envLock != nullptr ? envLock : "/sysetpage-lock";
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option whose value is missing, such as a trailing --dir, falls through to rest and
        // ends in a usage error.
        if (args[i] == "--dir" && i + 1 < args.size()) {
            options.dir = args[++i];
        } else if (args[i] == "--page") {
            options.bPage = true;
        } else if (args[i] == "--page-name" && i + 1 < args.size()) {
            options.pageName = args[++i];
        } else if (args[i] == "--lock-name" && i + 1 < args.size()) {
            options.lockName = args[++i];
        } else if (args[i] == "--json") {
            options.bJson = true;
        } else if (args[i] == "--help" || args[i] == "-h") {
            fputs(kUsage, stdout);
            rc = 0;
            return false;
        } else {
            rest.push_back(args[i]);
        }
    }
    // Exactly one source is required. --page together with --dir gives true == true, and neither
    // gives false == false; both end in a usage error with exit 2.
    if (options.bPage == !options.dir.empty()) {
        rc = usage();
        return false;
    }
    // --role is recognised only as the third free word after 'variant N', e.g. 'variant 40001
    // --role 2'. The role is checked, then cut off so the next test sees 'variant 40001'. Anywhere
    // else --role is an unknown word and gives usage.
    if (rest.size() == 4 && rest[0] == "variant" && rest[2] == "--role") {
        if (!parseFeature(rest[3], options.nRole) || options.nRole > 3) {
            rc = failure("bad role '" + rest[3] + "'");
            return false;
        }
        rest.resize(2);
    }
    // No free words, or just 'show', selects show. 'feature N' or 'variant N' sets the command and
    // number. Anything else is a usage error.
    if (rest.size() == 2 && (rest[0] == "feature" || rest[0] == "variant")) {
        if (!parseFeature(rest[1], options.nFeature)) {
            rc = failure("bad feature number '" + rest[1] + "'");
            return false;
        }
        options.eCommand = rest[0] == "feature" ? SOptions::eFeature : SOptions::eVariant;
    } else if (!(rest.empty() || (rest.size() == 1 && rest[0] == "show"))) {
        rc = usage();
        return false;
    }
    return true;
}

// Block files are opened and read whole: a FIFO or device would never end,
// a huge file would be read before the loader refuses it. 0: the folder
// may be read; otherwise the tool's exit code.
int checkBlockFolder(const std::string& dir)
{
    std::error_code ec;
    // Any refusal here ends the tool with exit 2 before any block file is opened.
    if (!std::filesystem::is_directory(dir, ec)) {
        return failure("block folder '" + dir + "' is not a readable folder");
    }
    for (unsigned int i = 0; i < CODING_BLOCK_COUNT; ++i) {
        const std::string path = dir + "/" + sCODING_BLOCK_NAMES[i];
        // status follows symlinks, so a link to /dev/zero is judged by its target, a device, and
        // refused below. Entries that do not exist are skipped; only present block files are
        // checked.
        const std::filesystem::file_status st = std::filesystem::status(path, ec);
        if (!std::filesystem::exists(st)) {
            continue;
        }
        if (!std::filesystem::is_regular_file(st)) {
            return failure("block file '" + path + "' is not a regular file");
        }
        // Example: a 70000-byte file exceeds 0xFFFF (65535), and the message names the file and
        // its size. If the size cannot be read, the error text appears in place of the number.
        const unsigned long long size = std::filesystem::file_size(path, ec);
        if (ec || size > kMaxBlockFileSize) {
            return failure("block file '" + path + "' has " + (ec ? ec.message() : std::to_string(size)) +
                           " bytes, more than the " + std::to_string(kMaxBlockFileSize) + " a block may have");
        }
    }
    return 0;
}

// Writes the collected output; the exit code 'rc' unless stdout failed.
int finish(const std::string& out, int rc)
{
    // The hooks are cleared before writing. Reports raised afterwards, while the caller's objects
    // are destroyed, no longer go into g_reports.
    HmiSetAssertHook(nullptr, nullptr);
    HmiSetPrintHook(nullptr, nullptr);
    fputs(out.c_str(), stdout);
    // A failed flush, e.g. a closed stdout, turns the result into exit code 2.
    if (fflush(stdout) != 0) {
        return 2;
    }
    return rc;
}

// Returns comma-separated JSON strings without brackets; each caller wraps them in its reports
// array.
std::string reportsJson()
{
    std::string out;
    for (size_t i = 0; i < g_reports.size(); ++i) {
        out += (i ? ", " : "") + jsonString(g_reports[i]);
    }
    return out;
}

// variant N: the answer of a variant server of this process, which loads
// the coding exactly as the host's does.
int runVariant(const SOptions& o)
{
    const unsigned int number = o.nFeature;
    CPluginHost host;
    std::unique_ptr<CHmiVariantServer> server(new CHmiVariantServer(static_cast<EProcUnitRole>(o.nRole)));
    // The block source is built even in page mode, where it stays unused.
    CFileBinaryStreamSource files{THmiString<char>(o.dir.c_str())};
    int rc = 0;
    if (o.bPage) {
        // In page mode the names must be set before init. If the server has no coding service
        // afterwards, or the service is not attached, rc becomes 2 and no answer is printed.
        server->setCodingPage(o.pageName.c_str(), o.lockName.c_str());
        server->init();
        if (server->getCodingService() == nullptr || !server->getCodingService()->isAttached()) {
            rc = 2;
        }
    } else {
        server->init(&files);
    }
    std::string out;
    char buf[512];
    if (rc == 0) {
        const bool bSet = server->isVariantSet(number);
        // Exit 1 when the variant is not set, 0 when it is.
        rc = bSet ? 0 : 1;
        const char* kind = kindOf(number);
        // Only VA numbers have a coding parameter name. The other kinds print no name in text and
        // null in JSON.
        const char* name = strcmp(kind, "VA") == 0 ? server->getCodingName(number) : nullptr;
        if (o.bJson) {
            snprintf(buf, sizeof buf,
                     "{\"variant\": %u, \"kind\": \"%s\", \"parameter\": %s, \"set\": %s, \"vaChecksum\": \"0x%08X\", "
                     "\"ivaChecksum\": \"0x%08X\", \"reports\": [",
                     number, kind, name != nullptr ? jsonString(name).c_str() : "null", bSet ? "true" : "false",
                     server->getVACheckSum(), server->getIVACheckSum());
            out += buf + reportsJson() + "]}\n";
        } else {
            snprintf(buf, sizeof buf, "variant %u (%s%s%s): %s\nVA checksum: 0x%08X\nIVA checksum: 0x%08X\n", number,
                     kind, name != nullptr ? ", parameter " : "", name != nullptr ? name : "",
                     bSet ? "set" : "not set", server->getVACheckSum(), server->getIVACheckSum());
            out += buf;
            for (const std::string& r : g_reports) {
                out += "report: " + r + "\n";
            }
        }
    }
    // Cleared before teardown, so anything reported while the server and the manager go away is
    // not collected.
    HmiSetAssertHook(nullptr, nullptr);
    HmiSetPrintHook(nullptr, nullptr);
    fputs(out.c_str(), stdout);
    // The plugin manager goes first: it owns the server's registration.
    host.dispose();
    server.reset();
    // The attach failure is reported only after teardown; stdout stays empty because out was never
    // filled.
    if (rc == 2) {
        return failure("cannot attach the settings page '" + o.pageName + "' (lock '" + o.lockName + "')");
    }
    if (fflush(stdout) != 0) {
        return 2;
    }
    return rc;
}

// feature N: whether the coding sets feature N, with its parameter and value.
int runFeature(const SOptions& o, CVACoding& coding, std::string& out)
{
    const unsigned int feature = o.nFeature;
    const CODING_FEATURE* r = findFeature(feature);
    // 0 and 3882 are refused like unknown numbers even when the table has a record for them. The
    // tool exits 2 with the message on stderr.
    if (r == nullptr || feature == 0 || feature == 3882) {
        fprintf(stderr, "codingtool: feature %u is not in the coding table\n", feature);
        return 2;
    }
    const bool bSet = coding.isCodingFeature(feature);
    unsigned int value = 0;
    bool bValue = false;
    // A record spanning several bytes is read through the unsigned int overload, a single-byte one
    // through the unsigned char overload. E.g. feature 311 reads KXK_PROD_MONTH as 6.
    if (r->nLastByte != r->nFirstByte) {
        bValue = coding.getCodingVal(feature, value);
    } else {
        unsigned char byteValue = 0;
        bValue = coding.getCodingVal(feature, byteValue);
        value = byteValue;
    }
    char buf[512];
    if (o.bJson) {
        snprintf(buf, sizeof buf, "{\"feature\": %u, \"name\": %s, \"parameter\": %s, \"block\": %s, ", feature,
                 jsonString(r->pszFeatureName).c_str(), jsonString(r->pszName).c_str(),
                 jsonString(r->pszFileName != nullptr ? r->pszFileName : "").c_str());
        out += buf;
        // recordValue is the value the table's record stands for. codedValue is what the coding
        // holds, or null when it could not be read.
        snprintf(buf, sizeof buf, "\"set\": %s, \"recordValue\": %u, \"codedValue\": %s}\n", bSet ? "true" : "false",
                 r->uByteValue, bValue ? std::to_string(value).c_str() : "null");
        out += buf;
    } else {
        snprintf(buf, sizeof buf, "feature %u %s: %s (parameter %s in %s, value %u; coded %s)\n", feature,
                 r->pszFeatureName, bSet ? "set" : "not set", r->pszName, r->pszFileName != nullptr ? r->pszFileName : "",
                 r->uByteValue, bValue ? std::to_string(value).c_str() : "-");
        out += buf;
    }
    // The exit code follows isCodingFeature alone, not whether the value could be read.
    return bSet ? 0 : 1;
}

// What show prints, gathered once for the text and the JSON form.
struct SShow {
    std::string source;
    bool bValid = false;
    unsigned int nVACheckSum = 0;
    bool bCaf = false;
    bool bCafMatches = false;
    unsigned char cafFirst = 0;
    unsigned char cafSecond = 0;
    // Pairs of service number label and value, filled only in page mode.
    std::vector<std::pair<std::string, std::string>> numbers;
    std::vector<SParameter> params;
    std::vector<unsigned int> setFeatures;
    // The verification's diagnostic page text, with its control bytes kept as they are.
    std::string page;
};

// Parameters: consecutive records with the same name; and the set features.
void gatherParameters(CVACoding& coding, SShow& show)
{
    // Starts at record 1 and stops before the last record, so neither is listed. Record 0's file
    // name is printed as the description instead.
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT;) {
        unsigned int n = 1;
        // Groups consecutive records that share pszName. E.g. if records 5, 6 and 7 share a name,
        // one parameter with nIndex 5 is added and x moves on to 8.
        while (x + n + 1 < sCODING_FEATURES_COUNT &&
               strcmp(sCODING_FEATURES[x + n].pszName, sCODING_FEATURES[x].pszName) == 0) {
            ++n;
        }
        const CODING_FEATURE& r = sCODING_FEATURES[x];
        SParameter p{x, false, 0, std::string()};
        // Records excluded by ignoreVA or without data are still listed, with bLoaded false and
        // value 0.
        if (!ignoreVA(r.eVACodingFeature) && r.pData != nullptr) {
            unsigned int value = 0;
            unsigned char byteValue = 0;
            if (r.nLastByte != r.nFirstByte) {
                p.bLoaded = coding.getCodingVal(r.eVACodingFeature, value);
            } else {
                p.bLoaded = coding.getCodingVal(r.eVACodingFeature, byteValue);
                value = byteValue;
            }
            p.nValue = value;
            THmiString<unsigned short> name;
            // Value names are looked up only for single-byte values that were loaded.
            if (p.bLoaded && r.nLastByte == r.nFirstByte &&
                coding.getCodingValName(r.eVACodingFeature, static_cast<unsigned char>(value), name)) {
                p.strValueName = narrow(name);
            }
        }
        show.params.push_back(p);
        // Each record of the group is tested separately, so setFeatures comes out in table order.
        for (unsigned int i = 0; i < n; ++i) {
            const VACodingFeature f = sCODING_FEATURES[x + i].eVACodingFeature;
            if (!ignoreVA(f) && sCODING_FEATURES[x + i].pData != nullptr && coding.isCodingFeature(f)) {
                show.setFeatures.push_back(f);
            }
        }
        x += n;
    }
}

void showJson(const SShow& show, const THmiList<CL6CodingVerification::CodingError*>& errors, std::string& out)
{
    char buf[512];
    snprintf(buf, sizeof buf, "{\"source\": %s, \"description\": %s, \"valid\": %s, \"vaChecksum\": \"0x%08X\",\n",
             jsonString(show.source).c_str(), jsonString(sCODING_FEATURES[0].pszFileName).c_str(),
             show.bValid ? "true" : "false", show.nVACheckSum);
    out += buf;
    // cafId and serviceNumbers appear only when present; all other keys are always written.
    if (show.bCaf) {
        snprintf(buf, sizeof buf, " \"cafId\": {\"matches\": %s, \"first\": %u, \"second\": %u},\n",
                 show.bCafMatches ? "true" : "false", show.cafFirst, show.cafSecond);
        out += buf;
    }
    if (!show.numbers.empty()) {
        out += " \"serviceNumbers\": {";
        for (size_t i = 0; i < show.numbers.size(); ++i) {
            out += (i ? ", " : "") + jsonString(show.numbers[i].first) + ": " + jsonString(show.numbers[i].second);
        }
        out += "},\n";
    }
    out += " \"parameters\": [\n";
    for (size_t i = 0; i < show.params.size(); ++i) {
        const SParameter& p = show.params[i];
        const CODING_FEATURE& r = sCODING_FEATURES[p.nIndex];
        snprintf(buf, sizeof buf, "  {\"name\": %s, \"block\": %s, \"byte\": %u, \"lastByte\": %u, \"mask\": %u, ",
                 jsonString(r.pszName).c_str(), jsonString(r.pszFileName).c_str(), r.nFirstByte, r.nLastByte,
                 r.uBitMask);
        out += buf;
        out += p.bLoaded ? "\"value\": " + std::to_string(p.nValue) : std::string("\"value\": null");
        out += ", \"valueName\": " + (p.strValueName.empty() ? std::string("null") : jsonString(p.strValueName));
        // Leaving the comma off the last element keeps the array valid JSON.
        out += i + 1 < show.params.size() ? "},\n" : "}\n";
    }
    out += " ],\n \"setFeatures\": [";
    for (size_t i = 0; i < show.setFeatures.size(); ++i) {
        out += (i ? ", " : "") + std::to_string(show.setFeatures[i]);
    }
    out += "],\n \"errors\": [";
    bool bFirst = true;
    for (const CL6CodingVerification::CodingError* e : errors) {
        out += bFirst ? "\n  " : ",\n  ";
        bFirst = false;
        // A value error carries a table index that gives its block and parameter. A length error
        // carries the block file name and both lengths.
        if (e->nType == CL6CodingVerification::eValueError) {
            const CODING_FEATURE& r = sCODING_FEATURES[e->nIndex];
            out += "{\"type\": \"value\", \"block\": " + jsonString(r.pszFileName) + ", \"parameter\": " +
                   jsonString(r.pszName) + ", \"value\": " + std::to_string(e->nValue) + "}";
        } else {
            out += "{\"type\": \"length\", \"block\": " + jsonString(e->strFile.str()) +
                   ", \"defaultLength\": " + std::to_string(e->nDefaultLen) +
                   ", \"realLength\": " + std::to_string(e->nRealLen) + "}";
        }
    }
    out += "],\n \"page\": " + jsonString(show.page) + ",\n \"reports\": [" + reportsJson() + "]}\n";
}

void showText(const SShow& show, const THmiList<CL6CodingVerification::CodingError*>& errors, std::string& out)
{
    char buf[512];
    snprintf(buf, sizeof buf, "source: %s\ndescription: %s\nvalid: %s\nVA checksum: 0x%08X\n", show.source.c_str(),
             sCODING_FEATURES[0].pszFileName, show.bValid ? "yes" : "no", show.nVACheckSum);
    out += buf;
    if (show.bCaf) {
        snprintf(buf, sizeof buf, "CAF id: %s (%u.%u)\n", show.bCafMatches ? "matches 0x1EF6" : "does not match",
                 show.cafFirst, show.cafSecond);
        out += buf;
    }
    for (const auto& n : show.numbers) {
        out += "service number " + n.first + ": " + n.second + "\n";
    }
    out += "parameters:\n";
    for (const SParameter& p : show.params) {
        const CODING_FEATURE& r = sCODING_FEATURES[p.nIndex];
        // A multi-byte parameter prints its byte range, padded to the width of the single-byte
        // 'byte N mask 0xMM' column so the values line up.
        if (r.nLastByte != r.nFirstByte) {
            snprintf(buf, sizeof buf, "  %-10s %-36s bytes %u-%u        ", r.pszFileName, r.pszName, r.nFirstByte,
                     r.nLastByte);
        } else {
            snprintf(buf, sizeof buf, "  %-10s %-36s byte %-3u mask 0x%02X ", r.pszFileName, r.pszName, r.nFirstByte,
                     r.uBitMask);
        }
        out += buf;
        out += p.bLoaded ? "= " + std::to_string(p.nValue) : std::string("= (not loaded)");
        if (!p.strValueName.empty()) {
            out += "  " + p.strValueName;
        }
        out += "\n";
    }
    out += "set features (" + std::to_string(show.setFeatures.size()) + "):";
    for (size_t i = 0; i < show.setFeatures.size(); ++i) {
        // Sixteen features per line, each line starting with two spaces.
        out += (i % 16 == 0 ? "\n  " : " ") + std::to_string(show.setFeatures[i]);
    }
    out += "\nverification errors (" + std::to_string(errors.getCount()) + "):\n";
    for (const CL6CodingVerification::CodingError* e : errors) {
        if (e->nType == CL6CodingVerification::eValueError) {
            const CODING_FEATURE& r = sCODING_FEATURES[e->nIndex];
            snprintf(buf, sizeof buf, "  value error: block %s, parameter %s, coded value %u\n", r.pszFileName,
                     r.pszName, e->nValue);
        } else {
            snprintf(buf, sizeof buf, "  length error: block %s, default length %u, real length %u\n",
                     e->strFile.c_str(), e->nDefaultLen, e->nRealLen);
        }
        out += buf;
    }
    out += "diagnostic page:\n    " + visible(show.page) + "\n";
    out += "reports (" + std::to_string(g_reports.size()) + "):\n";
    for (const std::string& r : g_reports) {
        out += "  " + r + "\n";
    }
}

// show: validity, checksum, parameters, set features, errors, the page.
int runShow(const SOptions& o, CVACoding& coding, CSystemPropertyService* properties, std::string& out)
{
    SShow show;
    show.source = o.bPage ? o.pageName : o.dir;
    gatherParameters(coding, show);
    show.bCaf = coding.getCodingCafId(show.bCafMatches, show.cafFirst, show.cafSecond);
    // Errors and page come from the coding's verification. The errors reference stays valid
    // because coding outlives this call.
    show.page = coding.getVerification().getCodingErrorsVTPage().str();
    const THmiList<CL6CodingVerification::CodingError*>& errors = coding.getVerification().getCodingErrors();
    show.bValid = coding.isValid();
    show.nVACheckSum = coding.getVACheckSum();
    // Service numbers are read only in page mode, where runCoding passes the property service.
    // With --dir the section is absent from both forms.
    if (properties != nullptr) {
        const std::pair<const char*, unsigned int> ids[] = {{"emergency", 0x0100003B}, {"hotline", 0x0100003E},
                                                            {"localDealer", 0x0100003C}, {"passo", 0x0100003D},
                                                            {"sdars", 0x0100003F}};
        for (const auto& id : ids) {
            THmiString<char> s;
            properties->getSystemProperty<THmiString<char>>(id.second, s);
            show.numbers.emplace_back(id.first, s.str());
        }
    }
    if (o.bJson) {
        showJson(show, errors, out);
    } else {
        showText(show, errors, out);
    }
    // Exit 1 when isValid is false, otherwise 0.
    return show.bValid ? 0 : 1;
}

// show and feature N read the coding with the coding tables alone.
int runCoding(const SOptions& o)
{
    // The coding service publishes the service numbers through the system
    // property service; the tool hosts one to show them. Destroyed in reverse
    // order: the coding before its service, both before the plugin host.
    std::unique_ptr<CPluginHost> host;
    // Stays null in folder mode, which is how runShow knows to skip the service numbers.
    CSystemPropertyService* properties = nullptr;
    CFileBinaryStreamSource files{THmiString<char>(o.dir.c_str())};
    std::unique_ptr<CCarCfgService> service;
    std::unique_ptr<CVACoding> coding(new CVACoding());
    if (o.bPage) {
        host.reset(new CPluginHost());
        properties = &host->properties();
        service.reset(new CCarCfgService(o.pageName.c_str(), o.lockName.c_str()));
        // On this path finish is never reached, so the hooks are cleared here before returning 2.
        if (!service->isAttached()) {
            HmiSetAssertHook(nullptr, nullptr);
            HmiSetPrintHook(nullptr, nullptr);
            return failure("cannot attach the settings page '" + o.pageName + "' (lock '" + o.lockName + "')");
        }
        coding->open(service.get());
    } else {
        coding->open(&files);
    }
    std::string out;
    // Handles feature N or show; variant already left through runVariant in main.
    const int rc = o.eCommand == SOptions::eFeature ? runFeature(o, *coding, out) : runShow(o, *coding, properties, out);
    return finish(out, rc);
}

} // namespace

int main(int argc, char** argv)
{
    // Returns 0 at once when hmiToolAnswersVersion handles the command line, before any option
    // parsing.
    if (hmiToolAnswersVersion(argc, argv, "codingtool")) {
        return 0;
    }
    SOptions options;
    int rc = 0;
    if (!parseOptions(argc, argv, options, rc)) {
        return rc;
    }
    // Folder mode only. Its errors go straight to stderr because the hooks are not yet installed.
    if (!options.dir.empty()) {
        rc = checkBlockFolder(options.dir);
        if (rc != 0) {
            return rc;
        }
    }
    // From here on, every library report is collected into g_reports for the output.
    HmiSetAssertHook(&onReport, nullptr);
    HmiSetPrintHook(&onPrint, nullptr);
    // variant uses its own server and plugin host and never reaches runCoding.
    if (options.eCommand == SOptions::eVariant) {
        return runVariant(options);
    }
    return runCoding(options);
}
