// Log lines end to end: written through the log streams, received by a test
// trace agent as trace events.
#include "ScribeTestAgent.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace scribe;
using scribetest::AgentTest;
using scribetest::Event;
using scribetest::scopeOf;

// Empty tag types: each test asks the scope cache for a type of its own, so one test's min level
// does not carry into another's scope.
class CRouted {
};
class CSplit {
};
class CCut {
};
class CEntryExit {
};
class CFormats {
};
class CDiscard {
};
class CSilenced {
};
class CNested {
};
class CSameText {
};

typedef AgentTest Lines;

TEST_F(Lines, LevelsPickTheEventKindAndTheMinLevelGates)
{
    // At info, verbose and debug lines are dropped, so only seven of the ten lines arrive.
    QtxScope* scope = scopeOf<CRouted>(eLogInfo);
    {
        ScopeUse<QtxBackend> use(scope, "[R] ");
        log.verbose() << "verbose" << std::endl;
        log.debug() << "debug" << std::endl;
        log.info() << "info" << std::endl;
        log.msg() << "msg" << std::endl;
        log.warn() << "warn" << std::endl;
        log.error() << "error" << std::endl;
        log.fatal() << "fatal" << std::endl;
        scribe::debug("printf %d", 1);
        scribe::warn("printf %d", 2);
        scribe::fatal("printf %s", "three");
    }
    const std::vector<Event> events = collect();
    struct Expected {
        int kind;
        const char* text;
    };
    // Only warn and error get their own event kinds; info, msg and fatal, including the printf
    // forms, go out as plain trace events. The printf forms get a newline appended.
    const Expected expected[] = {
        {QTX_LVL_TRACE, "[R] info\n"},     {QTX_LVL_TRACE, "[R] msg\n"},      {QTX_LVL_WARNING, "[R] warn\n"},
        {QTX_LVL_ERROR, "[R] error\n"},    {QTX_LVL_TRACE, "[R] fatal\n"},    {QTX_LVL_WARNING, "[R] printf 2\n"},
        {QTX_LVL_TRACE, "[R] printf three\n"},
    };
    ASSERT_EQ(events.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].nEntry, scope->uiId) << i;
        EXPECT_EQ(events[i].nKind, expected[i].kind) << i;
        EXPECT_EQ(events[i].text, expected[i].text) << i;
    }
}

TEST_F(Lines, LongLineArrivesInPiecesEachWithThePrefix)
{
    const std::string prefix = "[0123456789abcdefghij::method] "; // 31 characters
    ASSERT_EQ(prefix.size(), 31u);
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += char('a' + i % 26);
    }
    {
        ScopeUse<QtxBackend> use(scopeOf<CSplit>(eLogInfo), prefix);
        log.info() << text << std::endl;
    }
    const std::vector<Event> events = collect();
    ASSERT_EQ(events.size(), 2u);
    // Every character arrives: each piece fills the line up to what one
    // trace event carries.
    const size_t room = 239 - prefix.size();
    // Here room is 239 - 31 = 208. The first piece carries 208 characters and no newline; the
    // second carries the other 92 and the newline.
    EXPECT_EQ(events[0].text, prefix + text.substr(0, room));
    EXPECT_EQ(events[1].text, prefix + text.substr(room) + "\n");
}

TEST_F(Lines, PrefixIsCutAt120AndOnlyUsedWithTheFlag)
{
    const std::string longPrefix(150, 'p');
    QtxScope* scope = scopeOf<CCut>(eLogInfo);
    {
        // The 150-character prefix arrives cut to its first 120 characters.
        ScopeUse<QtxBackend> use(scope, longPrefix);
        log.info() << "x" << std::endl;
    }
    // A default buffer has no prefix; a scope without the prefix flag writes
    // none either.
    log.info() << "plain" << std::endl;
    // At debug with only the entry flag: entering the use sends a bare "Entry." line, no prefix
    // appears, and no exit line follows.
    static auto* s_pNoPrefix = new QtxScope("ScribeTest_NoPrefix", LogLevelFilter(eLogDebug, LOG_FLAG_ENTRY));
    {
        ScopeUse<QtxBackend> use(s_pNoPrefix, "[never] ");
        log.info() << "bare" << std::endl;
    }
    const std::vector<Event> events = collect();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].text, std::string(120, 'p') + "x\n");
    EXPECT_EQ(events[1].text, "plain\n");
    EXPECT_EQ(events[1].nEntry, log.getStreamBuf()->getScope()->uiId);
    EXPECT_EQ(events[2].text, "Entry.\n");
    EXPECT_EQ(events[3].text, "bare\n");
}

TEST_F(Lines, EntryAndExitOnlyAtDebug)
{
    // At info, entering this use sends no Entry line.
    QtxScope* scope = scopeOf<CEntryExit>(eLogInfo);
    {
        ScopeUse<QtxBackend> use(scope, "[E::f] ");
        log.info() << "at info" << std::endl;
        log.info() << "pending";
        log.setMinLevel(eLogDebug); // sends the pending text; this use now ends with "Exit."
    }
    {
        ScopeUse<QtxBackend> use(scope, "[E::g] ");
        {
            ScopeUse<QtxBackend> inner(scopeOf<CNested>(eLogInfo), "[N::h] ");
            log.info() << "inner" << std::endl;
        }
        log.info() << "outer again" << std::endl;
    }
    std::vector<std::string> texts;
    for (const Event& e : collect()) {
        texts.push_back(e.text);
    }
    // Exit follows the first use because the min level became debug before the use ended. The
    // second use, already at debug, opens with Entry. The inner scope, at info, sends neither.
    const std::vector<std::string> expected = {"[E::f] at info\n", "[E::f] pending", "[E::f] Exit.\n", "[E::g] Entry.\n", "[N::h] inner\n",
                                               "[E::g] outer again\n", "[E::g] Exit.\n"};
    EXPECT_EQ(texts, expected);
    // The scope is process-wide, so its min level is put back for later tests.
    scope->setMinLevel(eLogInfo);
}

TEST_F(Lines, BooleansAndNumberBases)
{
    // A new thread's first line prints booleans as words.
    std::thread([] {
        ScopeUse<QtxBackend> use(scopeOf<CFormats>(eLogInfo), "[F] ");
        log.info() << true << " " << false << std::endl;
        // 0xff shows that the hex manipulator also adds the base prefix.
        log.info() << numbersAsHex << 255 << " " << numbersAsDec << 255 << std::endl;
        log.info() << numbersAsHex << 16 << std::endl;
        log.info() << 17 << " " << numbersAsDec << 18 << std::endl; // the base stays with the stream
    }).join();
    std::vector<std::string> texts;
    for (const Event& e : collect()) {
        texts.push_back(e.text);
    }
    const std::vector<std::string> expected = {"[F] true false\n", "[F] 0xff 255\n", "[F] 0x10\n", "[F] 0x11 18\n"};
    EXPECT_EQ(texts, expected);
}

// Digits in groups of three, as a national locale prints them.
struct SGroupedDigits : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Each insertion writes the characters a std::ostream in the same state
// writes, whether the log stream formats it itself or leaves it to
// std::ostream: plain text and numbers, field widths, signs, bases, a locale
// with digit groups.
TEST_F(Lines, InsertionsWriteWhatAnOstreamWrites)
{
    struct SCase {
        const char* name;
        std::function<void(LogOStream&)> log;
        std::function<void(std::ostream&)> expected;
    };
// The macro expands one argument list twice: into a lambda over the log stream and into one over a
// plain ostream. A case that starts with a member call such as .imbue can go on with further
// statements on s.
#define SCRIBE_SAME(name, ...) \
    SCase { name, [](LogOStream& s) { s __VA_ARGS__; }, [](std::ostream& s) { s __VA_ARGS__; } }
    // Static, so that the capture-less lambdas from the macro can name them.
    static const std::string text = "str";
    static const char* const noText = "";
    const std::vector<SCase> cases = {
        SCRIBE_SAME("plain", << "abc" << 42 << -7 << 'c' << text << noText << 123456789012LL << 0u << LONG_MIN
                                 << ULLONG_MAX << static_cast<short>(-3) << static_cast<unsigned char>('u') << true),
        SCRIBE_SAME("width", << std::setw(6) << 42 << std::setw(4) << "ab" << std::setfill('*') << std::setw(3) << 'c'
                                 << std::setw(5) << text << std::left << std::setw(5) << -1L << "|"),
        SCRIBE_SAME("sign", << std::showpos << 5 << -5 << 0 << 7u << std::noshowpos << 5),
        SCRIBE_SAME("bases", << std::hex << 255 << " " << std::oct << 8 << " " << std::showbase << std::hex << 16UL
                                 << std::dec << " " << 9),
        SCRIBE_SAME("internal", << std::internal << std::setw(6) << -42 << std::setw(6) << 42LL),
        SCRIBE_SAME("grouping", .imbue(std::locale(std::locale::classic(), new SGroupedDigits)); s << 1234567 << " "
                                 << -1234567L << " " << 999u << " " << 1000ULL),
        SCRIBE_SAME("locale back", .imbue(std::locale(std::locale::classic(), new SGroupedDigits));
                    s.imbue(std::locale::classic()); s << 1234567),
    };
#undef SCRIBE_SAME
    for (const SCase& c : cases) {
        // A thread of its own: a fresh stream, as every thread starts with.
        std::thread([&c] {
            ScopeUse<QtxBackend> use(scopeOf<CSameText>(eLogInfo), "[T] ");
            // The newline is a separate statement: the line is sent only at std::endl, so all of
            // the case's insertions arrive as one event.
            c.log(log.info());
            log.info() << std::endl;
        }).join();
        std::ostringstream expected;
        // Matches the log stream, which prints booleans as words.
        expected << std::boolalpha;
        c.expected(expected);
        const std::vector<Event> events = collect();
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].text, "[T] " + expected.str() + "\n") << c.name;
    }
}

TEST_F(Lines, DiscardedUntilTheNextGetStream)
{
    // At info, debug and verbose lines are dropped.
    ScopeUse<QtxBackend> use(scopeOf<CDiscard>(eLogInfo), "[D] ");
    LogOStream& stream = log.debug();
    stream << "dropped " << 1;
    // A stream below the min level comes back bad and stays bad, even through the plain ostream
    // interface, until the next stream is requested.
    EXPECT_TRUE(stream.bad());
    static_cast<std::ostream&>(stream) << "also dropped" << std::endl; // the plain ostream way
    log.info() << "kept" << std::endl;
    // Each request for a stream resets its state: the info line is kept, and this debug line is
    // dropped again.
    log.debug() << "dropped too" << std::endl;
    log.warn() << "kept too" << std::endl;
    scribe::verbose("%s", "dropped printf");
    std::vector<std::string> texts;
    for (const Event& e : collect()) {
        texts.push_back(e.text);
    }
    const std::vector<std::string> expected = {"[D] kept\n", "[D] kept too\n"};
    EXPECT_EQ(texts, expected);
}

TEST_F(Lines, FailedTraceCallMakesTheStreamBadUntilTheNextLine)
{
    ScopeUse<QtxBackend> use(scopeOf<CSilenced>(eLogInfo), "[S] ");
    // While silenced, the trace call fails.
    QTX_setSilence(1);
    LogOStream& stream = log.info();
    stream << "lost" << std::endl;
    // After the failed send, the stream stays bad for the rest of the statement.
    EXPECT_TRUE(stream.bad());
    stream << "rest of the statement" << std::endl;
    QTX_setSilence(0);
    log.info() << "back" << std::endl;
    // Requesting the stream again leaves it good after the successful line.
    EXPECT_TRUE(log.getStream(eLogInfo).good());
    std::vector<std::string> texts;
    for (const Event& e : collect()) {
        texts.push_back(e.text);
    }
    EXPECT_EQ(texts, std::vector<std::string>{"[S] back\n"});
}

// Without a channel every line fails, and nothing breaks.
TEST(LinesClosed, NoChannelFailsQuietly)
{
    // There is no fixture here, so the trace client is not open.
    LogOStream& stream = log.fatal();
    stream << "nowhere" << std::endl;
    EXPECT_TRUE(stream.bad());
    // With a null scope, each output function returns false without calling the trace client.
    EXPECT_FALSE(QtxBackend::qtxTrace(nullptr, "x"));
    EXPECT_FALSE(QtxBackend::qtxWarn(nullptr, "x"));
    EXPECT_FALSE(QtxBackend::qtxError(nullptr, "x"));
}

} // namespace
