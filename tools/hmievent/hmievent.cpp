// hmievent: sends one event to, or prints the events of, a process that
// speaks the event stream protocol over TCP (such as hmihost --listen).
#include "HmiToolVersion.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiClassFactory.h"
#include "CHmiDeadline.h"
#include "CHmiDispatchInfo.h"
#include "CHmiEvent.h"
#include "CHmiStreamProto.h"
#include "COSSocket.h"
#include "CPacketStream.h"
#include "HmiConnections.h"
#include "HmiPlatform.h"
#include "HmiStreamIO.h"
#include "HmiStringUtils.h"
#include "HmiToolOptions.h"
#include "HmiToolText.h"
#include "IHmiDataSink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sends one event to a TCP peer, or prints the events that arrive from one, using the
// length-prefixed event stream protocol. main parses the arguments into SOptions and loads any
// --load libraries. In send mode, buildEvent creates the event through the class factory and loads
// it from a built stream, main encodes it into a frame, connects and writes one packet, and may
// then wait for replies. In listen mode, main connects and goes straight to receiveFrames.
// receiveFrames reads packets until a count, a close or one shared deadline, and hands each frame
// to printFrame, which names the fields of catalogue classes via decodeFields. The EReceive
// outcome and the earlier checks decide the exit code: 0, 1 or 2.
const char kHelp[] =
    "Usage: hmievent send HOST:PORT CLASS [FIELD...] [OPTIONS]\n"
    "       hmievent listen HOST:PORT [OPTIONS]\n"
    "\n"
    "Talks the event stream protocol (2-byte length, then an event frame) with a\n"
    "process such as hmihost --listen PORT.\n"
    "\n"
    "send     builds one event of the catalogue class CLASS from the FIELDs, in\n"
    "         the order the class streams them, and sends it. FIELD is one of\n"
    "           u8:N  u16:N  u32:N   numbers (decimal or 0x hex)\n"
    "           str:TEXT             a 16-bit string: the UTF-16 of the UTF-8 text\n"
    "           str8:TEXT            an 8-bit string\n"
    "           blob:HEX             a 4-byte length, then the bytes\n"
    "           hex:HEX              bytes as they are\n"
    "         Examples:\n"
    "           hmievent send 127.0.0.1:7000 CHmiDiagEvent u32:7 blob:0102\n"
    "           hmievent send 127.0.0.1:7000 CHmiEntertainmentEvent u32:1 str:Radio\n"
    "           hmievent send 127.0.0.1:7000 CHmiTestCmdEvent str:ping --load libdiagaid.so\n"
    "listen   prints every event frame that arrives, decoded.\n"
    "\n"
    "Options:\n"
    "  --type N        event type in the dispatch info (send). Default: 0\n"
    "  --replies N     after sending, print N frames that come back (send)\n"
    "  --count N       stop after N frames (listen). Default: no limit\n"
    "  --timeout SECS  give up waiting for frames after SECS (0: no limit); this\n"
    "                  bounds every read, a packet that stops half-way included.\n"
    "                  Default: 10 for --replies, 0 for listen. The connect\n"
    "                  waits at most SECS too, 10 s when there is no limit\n"
    "  --load LIB      load a library that defines more event classes first\n"
    "  --json          one JSON object per frame\n"
    "  --hex           also print the class's streamed fields as raw hex\n"
    "  --help          this text\n"
    "\n"
    "Lines (text): event CLASS process=P unit=U dispatch=0xGGGGTTTT NAME=VALUE...\n"
    "              (the fields of a catalogue class by name: strings quoted as\n"
    "              UTF-8, numbers decimal, byte buffers hex; other classes, and\n"
    "              every class with --hex, also fields=HEX)\n"
    "              refused LEN bytes: HEX          (a frame that does not decode)\n"
    "Exit codes: 0 done, 1 no connection, fewer frames than asked within the\n"
    "time, or a packet cut off or longer than the protocol allows (with a line\n"
    "saying so), 2 bad arguments or fields that do not fit the class.\n";

// Longest wait for the connect when --timeout sets no limit.
const long kDefaultConnectSecs = 10;

// Parsed command line. A count of -1 means no frame limit. A timeoutSecs of -1 means --timeout was
// not given, so main picks the mode's default: 10 s for --replies, none for listen.
struct SOptions {
    std::string mode;
    std::string host;
    unsigned int port = 0;
    std::string className;
    std::vector<std::string> fields;
    unsigned long type = 0;
    unsigned long replies = 0;
    long count = -1;
    long timeoutSecs = -1;
    bool json = false;
    bool hex = false;
    std::vector<std::string> libraries;
};

bool parseAddress(const std::string& text, std::string& host, unsigned int& port)
{
    // The last colon splits host from port, so "::1:7000" gives host "::1" and port 7000. A
    // leading colon (empty host), a port above 65535, a port of 0 or a missing colon all fail.
    const size_t colon = text.rfind(':');
    unsigned long long p = 0;
    if (colon == std::string::npos || colon == 0 || !hmiToolParseNumber(text.substr(colon + 1), 65535, p) || p == 0) {
        return false;
    }
    host = text.substr(0, colon);
    port = static_cast<unsigned int>(p);
    return true;
}

// The UTF-16 of a UTF-8 text (characters above U+FFFF as surrogate pairs);
// false for bytes that are not UTF-8.
bool utf16Of(const std::string& text, THmiString<unsigned short>& out)
{
    out = THmiString<unsigned short>();
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // n is the sequence length read from the lead byte: 1 for ASCII, 2 for 110xxxxx, 3 for
        // 1110xxxx, 4 for 11110xxx, and 0 for a continuation byte or any lead from 0xF8 up.
        const unsigned int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) {
            return false;
        }
        // The mask keeps only the lead byte's payload bits: 0x1F for n=2, 0x0F for n=3 and 0x07
        // for n=4.
        unsigned int c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (unsigned int k = 1; k < n; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // Smallest code point each length may carry. The two bytes C0 80 decode to 0, which is
        // below 0x80, so the pair is refused as overlong.
        static const unsigned int kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false; // overlong, beyond Unicode or a surrogate
        }
        // Surrogate pair example: U+1F600 minus 0x10000 is 0xF600. Its top ten bits, 0x3D, give
        // 0xD83D, and its low ten bits, 0x200, give 0xDE00.
        if (c >= 0x10000) {
            out += static_cast<unsigned short>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<unsigned short>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<unsigned short>(c);
        }
        i += n;
    }
    return true;
}

// Writes one FIELD into the stream; false when it does not parse.
bool writeField(IHmiStream& s, const std::string& field)
{
    // Only the first colon separates kind from value, so "str:a:b" writes the text "a:b".
    const size_t colon = field.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string kind = field.substr(0, colon);
    const std::string value = field.substr(colon + 1);
    unsigned long long n = 0;
    std::vector<unsigned char> bytes;
    // Each numeric kind passes its width's maximum to the parser, so an out-of-range value such as
    // u8:256 fails instead of being truncated. A branch is true only when both the parse and the
    // write succeed.
    if (kind == "u8") {
        return hmiToolParseNumber(value, 0xFF, n) && writeUInt8(&s, static_cast<unsigned char>(n));
    } else if (kind == "u16") {
        return hmiToolParseNumber(value, 0xFFFF, n) && writeUInt16(&s, static_cast<unsigned short>(n));
    } else if (kind == "u32") {
        return hmiToolParseNumber(value, 0xFFFFFFFFUL, n) && writeUInt32(&s, static_cast<unsigned int>(n));
    } else if (kind == "str") {
        THmiString<unsigned short> text;
        return utf16Of(value, text) && writeString(&s, text);
    } else if (kind == "str8") {
        return writeString(&s, THmiString<char>(value.c_str()));
    } else if (kind == "blob") {
        // blob:0102 writes the length 2 as a u32, then the bytes 01 02. An empty blob writes only
        // the length, because the byte write is skipped when there is nothing to write.
        return hmiToolParseHex(value, bytes) && writeUInt32(&s, static_cast<unsigned int>(bytes.size())) &&
               (bytes.empty() || s.write(bytes.data(), static_cast<unsigned int>(bytes.size())) ==
                                     static_cast<int>(bytes.size()));
    } else if (kind == "hex") {
        // Unlike blob, no length is written: the bytes go into the stream as they are.
        return hmiToolParseHex(value, bytes) &&
               (bytes.empty() || s.write(bytes.data(), static_cast<unsigned int>(bytes.size())) ==
                                     static_cast<int>(bytes.size()));
    }
    // Any other kind, including an empty one, is refused.
    return false;
}

// Builds the event: the class's factory creates it, and it loads its base
// part and the fields, which must be exactly what the class streams.
CHmiEvent* buildEvent(const SOptions& o, std::string& why)
{
    // The factory may create objects that are not events. Those fail the dynamic_cast and are
    // handed back to the factory for deletion.
    IHmiCreatable* pCreated = CHmiClassFactory::createObjectByName(o.className.c_str());
    CHmiEvent* pEvent = dynamic_cast<CHmiEvent*>(pCreated);
    if (pEvent == nullptr) {
        if (pCreated != nullptr) {
            CHmiClassFactory::deleteObjectByName(pCreated);
        }
        why = "no event class " + o.className + " can be sent (unknown, or not creatable from a stream)";
        return nullptr;
    }
    // The group comes from the new event's own dispatch info, so --type replaces only the low 16
    // bits.
    const unsigned short group = CHmiDispatchInfo::decodeGroup(pEvent->getDispatchInfo());
    CHmiBufferStream s;
    // The base part the event's load reads first: the encoded dispatch info, then a null pointer.
    // The user's fields follow it.
    writeUInt32(&s, CHmiDispatchInfo::encode(group, static_cast<unsigned short>(o.type)));
    writePointer(&s, nullptr);
    for (const std::string& f : o.fields) {
        if (!writeField(s, f)) {
            why = "bad field " + f;
            pEvent->deleteEvent();
            return nullptr;
        }
    }
    CHmiBufferStreamRO in(s);
    // The load must succeed and use every byte. A surplus field, such as an extra u8:1, leaves
    // tell() short of the size and is refused like a missing one.
    if (!pEvent->load(&in) || in.tell() != in.getSize()) {
        why = "the fields do not make a " + o.className + " (see the class's streamed fields)";
        pEvent->deleteEvent();
        return nullptr;
    }
    // The caller owns the event and releases it with deleteEvent.
    return pEvent;
}

// The streamed fields of the catalogue classes, in stream order: u8 one byte,
// u32 four bytes, str a 16-bit string, buf a 4-byte length and the bytes.
enum class EField { u8, u32, str, buf };
struct SField {
    const char* name;
    EField kind;
};
struct SClassFields {
    const char* className;
    std::vector<SField> fields;
};
// Built once, on the first call. The field kinds must follow the order the class saves them,
// because decodeFields reads them in that order and matches the class name exactly.
const std::vector<SClassFields>& catalogueFields()
{
    static const std::vector<SClassFields> table = {
        {"CKXKAudioServiceEvent",
         {{"strValue", EField::str}, {"nValue1", EField::u8}, {"eValue2", EField::u8}, {"nValue3", EField::u8}}},
        {"CHmiDiagEvent", {{"nValue", EField::u32}, {"payload", EField::buf}}},
        {"CHmiEntertainmentEvent", {{"nValue", EField::u32}, {"strValue", EField::str}}},
        {"CXuiEntryPointEvent",
         {{"strValue", EField::str}, {"nValue1", EField::u32}, {"nValue2", EField::u32}, {"nValue3", EField::u32}}},
        {"CHmiTestCmdEvent", {{"command", EField::str}}},
    };
    return table;
}
// One entry of a CXUIEntertainmentInfoEvent, after its 4-byte entry count.
const std::vector<SField> kEntertainmentInfoEntry = {{"strKey", EField::str},
                                                     {"nValue1", EField::u32},
                                                     {"nFlag2", EField::u8},
                                                     {"nValue2", EField::u32},
                                                     {"nValue3", EField::u32}};

// A decoded field: its name, the value as text and as a JSON value.
struct SDecoded {
    std::string name;
    std::string text;
    std::string json;
};

// Appends one SDecoded named prefix plus the field name. A read that runs short returns false and
// appends nothing for that field.
bool decodeField(IHmiStream& s, const SField& f, const std::string& prefix, std::vector<SDecoded>& out)
{
    SDecoded d;
    d.name = prefix + f.name;
    unsigned char b = 0;
    unsigned int n = 0;
    switch (f.kind) {
    case EField::u8:
        if (!readUInt8(&s, b)) {
            return false;
        }
        d.text = d.json = std::to_string(b);
        break;
    case EField::u32:
        if (!readUInt32(&s, n)) {
            return false;
        }
        d.text = d.json = std::to_string(n);
        break;
    case EField::str: {
        THmiString<unsigned short> text;
        if (!readString(&s, text)) {
            return false;
        }
        // A string's text form is also the quoted JSON string, so text lines show strings quoted.
        d.json = jsonString(hmi_utf16_to_utf8(text));
        d.text = d.json;
        break;
    }
    case EField::buf: {
        // Only the bytes present are read: the announced length is outside input.
        if (!readUInt32(&s, n) || static_cast<long>(n) > s.getSize() - s.tell()) {
            return false;
        }
        std::vector<unsigned char> bytes(n);
        if (n > 0 && s.read(bytes.data(), n) != static_cast<int>(n)) {
            return false;
        }
        d.text = hexBytes(bytes, "");
        d.json = jsonString(d.text);
        break;
    }
    }
    out.push_back(d);
    return true;
}

// The class's own fields decoded by name; false for a class the catalogue
// does not describe or bytes that do not match its fields.
bool decodeFields(const char* className, const unsigned char* pData, unsigned int nLength, std::vector<SDecoded>& out)
{
    // The stream reads only the class's own bytes, so tell() == getSize() at the end means every
    // byte was used.
    CHmiBufferStreamRO s(pData, nLength);
    bool known = false;
    if (strcmp(className, "CXUIEntertainmentInfoEvent") == 0) {
        unsigned int count = 0;
        if (!readUInt32(&s, count)) {
            return false;
        }
        // This class starts with a u32 entry count. Each entry's fields are named with a prefix
        // such as entry0. or entry1.
        out.push_back({"entries", std::to_string(count), std::to_string(count)});
        for (unsigned int i = 0; i < count; ++i) {
            for (const SField& f : kEntertainmentInfoEntry) {
                if (!decodeField(s, f, "entry" + std::to_string(i) + ".", out)) {
                    return false;
                }
            }
        }
        known = true;
    }
    for (const SClassFields& c : catalogueFields()) {
        if (strcmp(className, c.className) != 0) {
            continue;
        }
        for (const SField& f : c.fields) {
            if (!decodeField(s, f, "", out)) {
                return false;
            }
        }
        known = true;
    }
    // Bytes left over after the known fields make the result false, so printFrame falls back to
    // the raw hex form.
    return known && s.tell() == s.getSize();
}

// The frame starts with FRAME_HEADER_SIZE header bytes, whose first two are printed as process and
// unit. A frame no longer than the header, or one decodeEvent cannot turn into an event, is
// printed as refused.
void printFrame(const unsigned char* p, unsigned int n, bool json, bool hex)
{
    CHmiEvent* pEvent = nullptr;
    if (n > IHmiDataSink::FRAME_HEADER_SIZE) {
        CHmiBufferStreamRO s(p + IHmiDataSink::FRAME_HEADER_SIZE, n - IHmiDataSink::FRAME_HEADER_SIZE);
        IHmiDataSink::decodeEvent(s, &pEvent);
    }
    if (pEvent == nullptr) {
        if (json) {
            // The JSON form joins the hex bytes without separators; the text form separates them
            // with spaces.
            printf("{\"refused\":%u,\"bytes\":\"%s\"}\n", n, hexBytes(p, n, "").c_str());
        } else {
            printf("refused %u bytes: %s\n", n, hexBytes(p, n, " ").c_str());
        }
        fflush(stdout);
        return;
    }
    // The class's own fields: what it saves after the 12-byte base part.
    CHmiBufferStream saved;
    // The fields are read from the event's own save rather than from the frame. The first 12 saved
    // bytes are its base part and are skipped; a shorter save leaves no fields.
    pEvent->save(&saved);
    const unsigned int base = 12;
    const unsigned char* pFields = saved.getData() + base;
    const unsigned int nFields = saved.getLength() > base ? saved.getLength() - base : 0;
    const char* className = pEvent->getClassInfo().getClassName();
    std::vector<SDecoded> decoded;
    const bool named = decodeFields(className, pFields, nFields, decoded);
    const std::string fields = nFields > 0 ? hexBytes(pFields, nFields, "") : std::string();
    // High 16 bits are the group and low 16 bits the type, so 0x00030005 prints group 3, type 5.
    const unsigned int di = pEvent->getDispatchInfo();
    if (json) {
        std::string namedJson;
        for (const SDecoded& d : decoded) {
            namedJson += (namedJson.empty() ? "" : ",") + jsonString(d.name) + ":" + d.json;
        }
        std::string tail;
        if (named) {
            tail = ",\"fields\":{" + namedJson + "}";
        }
        // The raw hex is printed for classes whose fields could not be named, and for every class
        // when --hex is set.
        if (!named || hex) {
            tail += ",\"hex\":\"" + fields + "\"";
        }
        printf("{\"class\":%s,\"process\":%u,\"unit\":%u,\"group\":%u,\"type\":%u%s}\n",
               jsonString(className).c_str(), p[0], p[1], di >> 16, di & 0xFFFF, tail.c_str());
    } else {
        std::string tail;
        if (named) {
            for (const SDecoded& d : decoded) {
                tail += " " + d.name + "=" + d.text;
            }
        }
        if (!named || hex) {
            tail += " fields=" + fields;
        }
        printf("event %s process=%u unit=%u dispatch=0x%08x%s\n", className, p[0], p[1], di, tail.c_str());
    }
    fflush(stdout);
    // Releases the reference decodeEvent handed back.
    pEvent->remRefCount();
}

// Done: the count was reached. TimeOut: select saw nothing before the deadline. Closed: the peer
// closed between packets, or select failed. Broken: a packet was too long, cut off, or still
// incomplete at the deadline.
enum EReceive { eReceiveDone, eReceiveTimeOut, eReceiveClosed, eReceiveBroken };

// Prints up to 'count' frames (-1: until the peer closes). The time-out
// (0: none) bounds the whole wait, every read of a packet included.
EReceive receiveFrames(COSSocket& socket, long count, long timeoutSecs, bool json, bool hex)
{
    // One deadline covers the whole call, not each frame. For example, 10 s gives 10000 ms in
    // total. setReadDeadline applies it to the reads inside readPacket too, so a packet that
    // stalls half-way also ends at it.
    CHmiStreamProto proto;
    CPacketStream stream(socket);
    const CHmiDeadline deadline = timeoutSecs > 0 ? CHmiDeadline(static_cast<unsigned long long>(timeoutSecs) * 1000ULL)
                                                  : CHmiDeadline::never();
    socket.setReadDeadline(deadline);
    long got = 0;
    while (count < 0 || got < count) {
        // select waits only for the time left. A result of 0 means nothing arrived before the
        // deadline.
        const int ready = socket.select(true, deadline.remainingPollMs());
        if (ready == 0) {
            return eReceiveTimeOut;
        }
        unsigned char* p = nullptr;
        unsigned short n = 0;
        // Resets the stream's read record, so closedBetweenPackets judges only this packet's
        // reads.
        stream.startPacket();
        const int result = ready < 0 ? -1 : proto.readPacket(stream, &p, &n);
        // -2 is the case where the packet's length prefix announces more than the protocol allows.
        if (result == -2) {
            fprintf(stderr, "hmievent: a packet announces more than %d bytes\n", MAX_STREAMPROTO_READ);
            return eReceiveBroken;
        }
        if (result < 0) {
            if (deadline.isExpired()) {
                fprintf(stderr, "hmievent: a packet was not complete within %ld s\n", timeoutSecs);
                return eReceiveBroken;
            }
            // When select failed, no read took place, so this check is skipped. Otherwise,
            // anything but a single first read that returned 0 means the peer stopped inside a
            // packet.
            if (ready > 0 && !stream.closedBetweenPackets()) {
                fprintf(stderr, "hmievent: the connection ended in the middle of a packet\n");
                return eReceiveBroken;
            }
            return eReceiveClosed;
        }
        printFrame(p, n, json, hex);
        ++got;
    }
    return eReceiveDone;
}

} // namespace

int main(int argc, char** argv)
{
    // A version request is answered before any other argument is looked at.
    if (hmiToolAnswersVersion(argc, argv, "hmievent")) {
        return 0;
    }
    SOptions o;
    std::vector<std::string> positional;
    // Options may come before, between or after the positional words. An option whose value is
    // missing or out of range fails its branch and lands in the "--" branch. For example, "--type
    // 70000" exits 2 as a bad option.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long long n = 0;
        if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--hex") {
            o.hex = true;
        } else if (a == "--type" && hasValue && hmiToolParseNumber(argv[i + 1], 0xFFFF, n)) {
            o.type = n;
            ++i;
        } else if (a == "--replies" && hasValue && hmiToolParseNumber(argv[i + 1], 1000000, n)) {
            o.replies = n;
            ++i;
        } else if (a == "--count" && hasValue && hmiToolParseNumber(argv[i + 1], 1000000000, n)) {
            o.count = static_cast<long>(n);
            ++i;
        } else if (a == "--timeout" && hasValue && hmiToolParseNumber(argv[i + 1], 1000000, n)) {
            o.timeoutSecs = static_cast<long>(n);
            ++i;
        } else if (a == "--load" && hasValue) {
            o.libraries.push_back(argv[++i]);
        } else if (a.compare(0, 2, "--") == 0) {
            fprintf(stderr, "hmievent: bad option %s (see --help)\n", a.c_str());
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    // send needs at least HOST:PORT and CLASS. listen takes HOST:PORT and nothing else.
    if (positional.size() < 2 || (positional[0] != "send" && positional[0] != "listen") ||
        (positional[0] == "send" && positional.size() < 3) || (positional[0] == "listen" && positional.size() != 2) ||
        !parseAddress(positional[1], o.host, o.port)) {
        fprintf(stderr, "hmievent: expected 'send HOST:PORT CLASS [FIELD...]' or 'listen HOST:PORT' (see --help)\n");
        return 2;
    }
    o.mode = positional[0];
    if (o.mode == "send") {
        o.className = positional[2];
        o.fields.assign(positional.begin() + 3, positional.end());
    }
    // Libraries are loaded before the event is built, so the classes they define can be found by
    // name.
    for (const std::string& lib : o.libraries) {
        if (hmi_library_open(lib.c_str()) == nullptr) {
            fprintf(stderr, "hmievent: cannot load %s: %s\n", lib.c_str(), hmi_library_error().c_str());
            return 2;
        }
    }

    // The deleter calls deleteEvent, so every return after buildEvent releases the event.
    std::unique_ptr<CHmiEvent, void (*)(CHmiEvent*)> event(nullptr, [](CHmiEvent* p) { p->deleteEvent(); });
    CHmiBufferStream frame;
    if (o.mode == "send") {
        std::string why;
        event.reset(buildEvent(o, why));
        if (!event) {
            fprintf(stderr, "hmievent: %s\n", why.c_str());
            return 2;
        }
        // The size is checked before connecting, so an event too big for one packet exits 2
        // without touching the network.
        if (!IHmiDataSink::encode(frame, *event) || frame.getLength() > MAX_STREAMPROTO_DATA) {
            fprintf(stderr, "hmievent: the event takes %u bytes, more than a packet holds (%d)\n", frame.getLength(),
                    MAX_STREAMPROTO_DATA);
            return 2;
        }
    }
    // The connect wait is in milliseconds: --timeout 3 gives 3000 ms, while an unset or zero
    // --timeout gives 10 s.
    const long connectSecs = o.timeoutSecs > 0 ? o.timeoutSecs : kDefaultConnectSecs;
    std::unique_ptr<COSSocket> socket(
        createTCPIPConnection(CHmiIpcString(o.host.c_str(), o.port), static_cast<int>(connectSecs * 1000)));
    if (!socket) {
        // ETIMEDOUT is the case where nobody answered within the connect wait; other failures get
        // the plain message.
        if (errno == ETIMEDOUT) {
            fprintf(stderr, "hmievent: no connection to %s:%u: no answer within %ld s\n", o.host.c_str(), o.port,
                    connectSecs);
        } else {
            fprintf(stderr, "hmievent: no connection to %s:%u\n", o.host.c_str(), o.port);
        }
        return 1;
    }
    if (o.mode == "send") {
        CHmiStreamProto proto;
        if (proto.writePacket(*socket, frame.getData(), static_cast<unsigned short>(frame.getLength())) < 0) {
            fprintf(stderr, "hmievent: the connection to %s:%u failed\n", o.host.c_str(), o.port);
            return 1;
        }
        // In JSON mode nothing but frames goes to stdout, keeping one object per line.
        if (!o.json) {
            printf("sent %s (%u bytes)\n", o.className.c_str(), frame.getLength());
            fflush(stdout);
        }
        if (o.replies > 0) {
            const EReceive r =
                receiveFrames(*socket, static_cast<long>(o.replies), o.timeoutSecs < 0 ? 10 : o.timeoutSecs, o.json,
                              o.hex);
            if (r != eReceiveDone) {
                // A broken packet has already printed its own line.
                if (r != eReceiveBroken) {
                    fprintf(stderr, "hmievent: fewer than %lu replies\n", o.replies);
                }
                return 1;
            }
        }
        return 0;
    }
    if (!o.json) {
        printf("connected to %s:%u\n", o.host.c_str(), o.port);
        fflush(stdout);
    }
    // Listen waits without limit unless --timeout is given.
    const EReceive r = receiveFrames(*socket, o.count, o.timeoutSecs < 0 ? 0 : o.timeoutSecs, o.json, o.hex);
    if (r == eReceiveBroken) {
        return 1;
    }
    // Without --count, a close by the peer is a normal end. With a count, a close before reaching
    // it exits 1, and a time-out exits 1 in either case.
    if (r != eReceiveDone && !(r == eReceiveClosed && o.count < 0)) {
        fprintf(stderr, "hmievent: fewer than %ld frames\n", o.count);
        return 1;
    }
    return 0;
}
