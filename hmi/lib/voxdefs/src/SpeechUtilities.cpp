// Speech::Types::Utilities: prompt text shaping, coding features, file dumps
// and slot row filters.
#include "SpeechUtilities.h"

#include "CHmiStringConstants.h"
#include "COSFile.h"
#include "HmiStringUtils.h"
#include "IHmiResourceManager.h"
#include "IHmiVariantServer.h"
#include "PluginInstanceGetter.h"
#include "SlotContainer.h"
#include "VoxLog.h"

#include <vector>

namespace Speech {
namespace Types {
namespace Utilities {

namespace {
// Logging scope shared by checkIVACoding, dumpFileToQtx and FilterSlotsAccordingToSlot; each of
// them binds it together with its own method prefix through VOX_LOG_USE.
scribe::QtxScope* const s_pScope = VOX_LOG_SCOPE(Speech::Types::Utilities::Scope);

// Variant coding features queried through checkIVACoding. Katakana is tested before pinyin
// everywhere in this file, so when both are set the katakana tags win.
const unsigned int IVA_PHONETICS_KATAKANA = 20763;
const unsigned int IVA_PHONETICS_PINYIN = 20764;

// Characters of the encoded file per trace line.
const size_t DUMP_LINE_LENGTH = 230;
// Bytes of a file dumped at most: a device or a file that keeps growing
// must not fill the memory and the trace.
const long long DUMP_MAX_BYTES = 4ll * 1024 * 1024;

// Widens an 8-bit literal to the 16-bit string type that every function here returns.
THmiString<unsigned short> w(const char* text)
{
    return toUnicodeString(text);
}

// Picks the opening phonetic tag from the variant coding: a katakana tag if that feature is set,
// else a pinyin tag if that one is set, else the default tag. forPrompt only changes the katakana
// choice. Each call logs one or two coding queries through checkIVACoding.
THmiString<unsigned short> phoneticTag(bool forPrompt)
{
    if (checkIVACoding(IVA_PHONETICS_KATAKANA)) {
        return w(forPrompt ? "<toi name=\"jeita\">" : "<toi name=\"kat\">");
    }
    if (checkIVACoding(IVA_PHONETICS_PINYIN)) {
        return w("<toi name=\"pyt\">");
    }
    return w("<toi name=\"lhp\">");
}
} // namespace

// Returns an empty text both when no resource manager plugin is registered and when the lookup
// fails, so callers need not tell the two apart. makeEmpty also discards anything the failed
// lookup may have left in the text.
THmiString<unsigned short> ResolveAppName(SHmiResourceHandle handle)
{
    THmiString<unsigned short> text;
    IHmiResourceManager* resources = modhost::get<IHmiResourceManager>();
    if (resources == nullptr || !resources->getHmiText(handle, text)) {
        text.makeEmpty();
    }
    return text;
}

// Puts a space after every code unit, including the last one: "123" becomes "1 2 3 ". An empty
// input gives an empty result.
THmiString<unsigned short> SpellZIPCode(const THmiString<unsigned short>& zip)
{
    THmiString<unsigned short> spelled;
    const THmiString<unsigned short> space = w(CHmiStringConstants::SPACE);
    for (size_t i = 0; i < zip.getLength(); ++i) {
        spelled += zip.getAt(i);
        spelled += space;
    }
    return spelled;
}

// Returns the text unchanged for an empty search string, which would otherwise match at every
// position and never end the loop, and when from and to are the same object.
THmiString<unsigned short> StringReplace(THmiString<unsigned short> text, const THmiString<unsigned short>& from,
                                         const THmiString<unsigned short>& to)
{
    if (from.isEmpty() || &from == &to) {
        return text;
    }
    std::basic_string<unsigned short> s = text.str();
    const std::basic_string<unsigned short>& f = from.str();
    const std::basic_string<unsigned short>& t = to.str();
    size_t pos = s.find(f);
    while (pos != std::basic_string<unsigned short>::npos) {
        s.replace(pos, f.size(), t);
        // The search resumes after the inserted text, so a replacement that contains the search
        // string is not replaced again. For example, "a" to "aa" on "aa" gives "aaa", then "aaaa",
        // and then the search from position 4 finds nothing.
        pos = s.find(f, pos + t.size());
    }
    return THmiString<unsigned short>(s);
}

THmiString<unsigned short> StringUpper(THmiString<unsigned short> text)
{
    return text.makeUpper();
}

// Uses the non-prompt form of the phonetic tag, so with katakana coding the "kat" tag is used
// rather than the "jeita" tag. There is no trimming and no period, unlike the phonetic prompt
// context.
THmiString<unsigned short> AddPhoneticsTags(THmiString<unsigned short> text)
{
    return phoneticTag(false) + text + w("</toi>");
}

// Empty text gets no tags at all. Each named context wraps the text in a tag pair of the same
// name: an SMS "hi" becomes "<sms>hi</sms>". The phonetic context uses the toi tags instead, and
// any other context returns the text unchanged.
THmiString<unsigned short> AddPromptTags(THmiString<unsigned short> text, SVS_ENUM_SpeechPromptContext context)
{
    if (text.isEmpty()) {
        return text;
    }
    const char* tag = nullptr;
    switch (context) {
    case SVS_PROMPT_CONTEXT_MEDIA: tag = "media"; break;
    case SVS_PROMPT_CONTEXT_ADB: tag = "adb"; break;
    case SVS_PROMPT_CONTEXT_ADDRESS: tag = "address"; break;
    case SVS_PROMPT_CONTEXT_PHONE: tag = "phone"; break;
    case SVS_PROMPT_CONTEXT_RADIO: tag = "radio"; break;
    case SVS_PROMPT_CONTEXT_POI: tag = "poi"; break;
    case SVS_PROMPT_CONTEXT_SMS: tag = "sms"; break;
    case SVS_PROMPT_CONTEXT_PHONETIC: {
        // Only with katakana coding are the trailing characters in TRIM_RIGHT removed and a period
        // added, before the text is wrapped in the prompt form of the phonetic tag.
        if (checkIVACoding(IVA_PHONETICS_KATAKANA)) {
            text.trimRight(w(CHmiStringConstants::TRIM_RIGHT).c_str());
            text += w(".");
        }
        return phoneticTag(true) + text + w("</toi>");
    }
    default: return text;
    }
    // Only the named contexts reach this point, because the phonetic and default cases return
    // early, so tag is never null here.
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    return w(open.c_str()) + text + w(close.c_str());
}

// Mode 3 reads numbers as two pairs of digits: 1985 gives "19 85" and 1905 gives "19 oh 5". The
// hundred form only applies to the multiples of 100 from 1100 to 1900, which fail the first test:
// 1900 gives "19 hundred". Values such as 2000 or 100, and every other mode, give plain decimal.
THmiString<unsigned short> Convert2String(unsigned int value, unsigned char mode)
{
    THmiString<unsigned short> text;
    if (mode == 3 && value >= 100 && value <= 9999 && value % 100 != 0) {
        const unsigned int rest = value % 100;
        text.format(rest <= 9 ? "%u oh %u" : "%u %u", value / 100, rest);
    } else if (mode == 3 && value >= 1001 && value <= 1999) {
        text.format("%u hundred", value / 100);
    } else {
        text.format("%u", value);
    }
    return text;
}

// Answers false when no variant server plugin is registered. Every query is logged with its
// feature number and its result.
bool checkIVACoding(unsigned int feature)
{
    VOX_LOG_USE(Speech::Types::Utilities::Scope, s_pScope);
    IHmiVariantServer* variants = modhost::get<IHmiVariantServer>();
    const bool set = variants != nullptr && variants->isVariantSet(feature);
    scribe::log.info() << feature << " is " << (set ? "true" : "false") << std::endl;
    return set;
}

// Reads the file in 1 KiB pieces until a read returns 0. It fails on a read error or when the data
// would exceed DUMP_MAX_BYTES. Otherwise it Base64-encodes the bytes and traces them in
// fixed-width lines between a "started" line and a "finished" line.
bool dumpFileToQtx(const THmiString<char>& path)
{
    VOX_LOG_USE(Speech::Types::Utilities::Scope, s_pScope);
    COSFile file;
    if (!file.open(path.c_str(), COSFile::eReadOnly)) {
        scribe::warn("Error opening '%s'.", path.c_str());
        return false;
    }
    // What the file holds, as it is read: its announced size is not trusted.
    std::vector<unsigned char> data;
    unsigned char piece[1024];
    for (;;) {
        const int n = file.read(piece, sizeof piece);
        if (n < 0) {
            scribe::warn("Error reading '%s'.", path.c_str());
            return false;
        }
        if (n == 0) {
            break;
        }
        // The check runs before the piece is appended: a file of exactly 4 MiB passes, while one
        // more byte fails.
        if (static_cast<long long>(data.size()) + n > DUMP_MAX_BYTES) {
            scribe::warn("Error reading '%s': more than %lld bytes.", path.c_str(), DUMP_MAX_BYTES);
            return false;
        }
        data.insert(data.end(), piece, piece + n);
    }
    // An empty file is encoded from a null pointer and length 0, which gives an empty dump between
    // the start and finish lines.
    const THmiString<char> encoded = base64_encode(data.empty() ? nullptr : data.data(), data.size());
    scribe::info("Dumping '%s' started.", path.c_str());
    {
        // The dump lines go out without the prefix, through a buffer of their
        // own on the same scope: the scope's flags, which other threads read,
        // stay as they are.
        scribe::QtxScope* scope = scribe::log.getStreamBuf()->getScope();
        scribe::QtxBackend::StreamBuf_t bare(scope, scribe::QtxBackend::getOutputFunction(scribe::eLogDebug),
                                             std::string());
        // The previous buffer is restored after pubsync has flushed the last dump line, so that
        // line too goes out without the prefix.
        scribe::QtxBackend::StreamBuf_t* previous = scribe::log.setStreamBuf(&bare);
        const std::string& text = encoded.str();
        // Splits the encoding into DUMP_LINE_LENGTH pieces: a 500-character encoding goes out as
        // lines of 230, 230 and 40 characters.
        for (size_t pos = 0; pos < text.size(); pos += DUMP_LINE_LENGTH) {
            scribe::info("%s", text.substr(pos, DUMP_LINE_LENGTH).c_str());
        }
        bare.pubsync();
        scribe::log.setStreamBuf(previous);
    }
    file.close();
    scribe::info("Dumping '%s' finished.", path.c_str());
    return true;
}

// Slot rows are 1-based. A row is kept if its key value matches or if its index is below
// firstFiltered. Without invert, a match means equal to value. With invert, it means different and
// not empty. For example, with keys "a", "b", "" and value "a", the plain filter keeps row 1 and
// the inverted one keeps row 2. A firstFiltered of 3 also keeps rows 1 and 2 whatever their keys
// hold. The result is always true.
bool FilterSlotsAccordingToSlot(SlotContainer& container, ESlot key, THmiString<unsigned short> value, bool invert,
                                unsigned int firstFiltered)
{
    VOX_LOG_USE(Speech::Types::Utilities::Scope, s_pScope);
    const Slot keySlot = container.getSlot(key);
    const unsigned int rows = keySlot.getSize();
    std::vector<unsigned int> kept;
    for (unsigned int i = 1; i <= rows; ++i) {
        const THmiString<unsigned short> k = keySlot[i];
        const bool match = invert ? (k != value && !k.isEmpty()) : (k == value);
        if (match || i < firstFiltered) {
            scribe::info("Keeping all values with idx: %d", static_cast<int>(i));
            kept.push_back(i);
        } else {
            scribe::info("Removing all values with idx: %d", static_cast<int>(i));
        }
    }
    // keepRows gets the original row count together with the ascending indices of the rows to
    // keep.
    container.keepRows(rows, kept);
    return true;
}

} // namespace Utilities
} // namespace Types
} // namespace Speech
