// Stored levels at open, the file storage helper and the trace-site macros.
#include "CTestTempDir.h"
#include "QTX_protocol.h"
#include "QTX_storage.h"
#include "QTX_tracesite.h"
#include "TestAgent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using qtxtest::Msg;
using qtxtest::put32;
using qtxtest::TestAgent;

// Store_Applied starts at 0x04 and is the only name the storedLevels callback changes.
// Store_Untouched keeps 0x10, and Site_Demo starts with every level bit clear.
QTX_SCOPE(Store_Applied, 0x04);
QTX_SCOPE(Store_Untouched, 0x10);
QTX_SCOPE(Site_Demo, 0x00);

namespace {

// Each storage call is logged as its op, followed by ":name" when a name was passed;
// g_readBeginResult chooses what the BEGIN call returns.
std::vector<std::string> g_readCalls;
int g_readBeginResult = 1;
// Storage read callback: it answers BEGIN with the configured result and writes 0x3C only for the
// scope named Store_Applied. For any other scope it leaves the level as it is and still returns 1.
int storedLevels(int op, int, const char* name, unsigned char* level) {
  g_readCalls.push_back(std::to_string(op) + (name ? std::string(":") + name : ""));
  if (op == QTX_STORAGE_BEGIN) return g_readBeginResult;
  if (op == QTX_STORAGE_SCOPE && std::string(name) == "Store_Applied") *level = 0x3C;
  return 1;
}

class Opened : public ::testing::Test {
protected:
  void open(QTX_StorageReadFn readFn, QTX_StorageWriteFn writeFn) {
    // The environment variable is set before QTX_open, so the client connects to this test's
    // agent.
    setenv(QTX_AGENT_DEVICE_ENV, agent.path().c_str(), 1);
    ASSERT_EQ(QTX_open("storeapp", 64, readFn, writeFn), 1);
    opened = true;
    // Registration with the agent must finish before a test sends commands or waits for events.
    ASSERT_GE(agent.finishRegistration(), 0);
  }
  void TearDown() override {
    // QTX_close runs only after a successful open, so fixture tests that fail before opening do
    // not close.
    if (opened) {
    EXPECT_EQ(QTX_close(), 1);
  }
  }
  TestAgent agent;
  bool opened = false;
};

TEST_F(Opened, StoredLevelsAreAppliedAtOpen) {
  open(storedLevels, nullptr);
  EXPECT_EQ(QTX_SCOPE_OBJ(Store_Applied).ucLevel, 0x3C);
  EXPECT_EQ(QTX_SCOPE_OBJ(Store_Untouched).ucLevel, 0x10);
  // The callback must have been called as BEGIN (op 0) first and END (op 2) last, with the scope
  // walk between them.
  ASSERT_GE(g_readCalls.size(), 3u);
  EXPECT_EQ(g_readCalls.front(), "0");
  EXPECT_EQ(g_readCalls.back(), "2");
  // The scope objects are process-wide; restoring 0x04 keeps later tests' expectations true.
  QTX_SCOPE_OBJ(Store_Applied).ucLevel = 0x04;
}

TEST(StoredLevels, FailedBeginSkipsTheWalkButEnds) {
  // The log still holds the calls of the earlier test, so it is cleared first.
  g_readCalls.clear();
  g_readBeginResult = -1;
  EXPECT_EQ(QTX_initScopesFromStorage(storedLevels), 1);
  // A failed BEGIN skips every per-scope call, but END is still called and the result is still 1.
  EXPECT_EQ(g_readCalls, (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(QTX_SCOPE_OBJ(Store_Applied).ucLevel, 0x04);
  g_readBeginResult = 1;
  EXPECT_EQ(QTX_initScopesFromStorage(nullptr), 1);
}

TEST_F(Opened, FileStorageKeepsPersistedLevelsAcrossOpens) {
  hmitest::CTestTempDir dir("qtx");
  const std::string path = dir.file("levels.txt");
  ASSERT_EQ(QTX_storageSetFile(path.c_str()), 1);
  // An empty file name is refused with QTX_EINVAL.
  EXPECT_EQ(QTX_storageSetFile(""), QTX_EINVAL);
  open(QTX_storageFileRead, QTX_storageFileWrite);  // no file yet: levels stay

  // SET_SCOPE payload: a leading byte 1, the scope id in four big-endian bytes, then the new level
  // 0x33.
  std::vector<uint8_t> p{1};
  put32(p, QTX_SCOPE_OBJ(Store_Untouched).uiId);
  p.push_back(0x33);
  agent.command(QTX_MSG_SET_SCOPE, p);
  Msg m;
  ASSERT_TRUE(agent.nextReply(m));
  agent.command(QTX_MSG_MAKE_PERSISTENT, {2});
  ASSERT_TRUE(agent.nextReply(m));
  // The reply to MAKE_PERSISTENT echoes 2, followed by 1.
  EXPECT_EQ(m.payload, (std::vector<uint8_t>{2, 1}));

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The file stores the level in decimal on its own line, so 0x33 appears as "Store_Untouched 51".
  EXPECT_NE(text.str().find("\nStore_Untouched 51\n"), std::string::npos) << text.str();

  // A restart: the declared level is back, the stored one replaces it.
  QTX_SCOPE_OBJ(Store_Untouched).ucLevel = 0x10;
  EXPECT_EQ(QTX_initScopesFromStorage(QTX_storageFileRead), 1);
  EXPECT_EQ(QTX_SCOPE_OBJ(Store_Untouched).ucLevel, 0x33);
  QTX_SCOPE_OBJ(Store_Untouched).ucLevel = 0x10;

  // Comments, blanks and malformed lines are skipped.
  {
    std::ofstream out(path);
    // "0x3c" between spaces is read as hex. A name without a level, and 999, which no byte can
    // hold, are both ignored, so Store_Applied keeps 0x04.
    out << "# levels\n\n  Store_Untouched   0x3c  \nStore_Applied\nStore_Applied 999\n";
  }
  EXPECT_EQ(QTX_initScopesFromStorage(QTX_storageFileRead), 1);
  EXPECT_EQ(QTX_SCOPE_OBJ(Store_Untouched).ucLevel, 0x3C);
  EXPECT_EQ(QTX_SCOPE_OBJ(Store_Applied).ucLevel, 0x04);
  QTX_SCOPE_OBJ(Store_Untouched).ucLevel = 0x10;
  remove(path.c_str());
}

void setLevel(unsigned char level) {
  // The level is stored atomically because the trace sites read this same byte.
  __atomic_store_n(&QTX_SCOPE_OBJ(Site_Demo).ucLevel, level, __ATOMIC_RELAXED);
}

TEST_F(Opened, TraceSitesTestTheLevelBeforeFormatting) {
  open(nullptr, nullptr);
  int formatted = 0;
  // Each evaluated argument raises formatted, which shows whether a call site got as far as its
  // arguments.
  auto count = [&formatted] { return ++formatted; };
  setLevel(0);
  QTX_TRACE(Site_Demo, "%d", count());
  QTX_ERROR(Site_Demo, "%d", count());
  QTX_WARNING(Site_Demo, "%d", count());
  QTX_HEX(Site_Demo, "ab", 2);
  // With the level at 0, none of the five call sites evaluated count().
  EXPECT_EQ(formatted, 0);

  setLevel(QTX_LVL_TRACE | QTX_LVL_ERROR | QTX_LVL_WARNING | QTX_LVL_HEX);
  {
    QTX_USE(Site_Demo);  // entry/exit bits clear: no events
    QTX_TRACE(Site_Demo, "trace %d", count());
    QTX_ERROR(Site_Demo, "error %d", count());
    QTX_WARNING(Site_Demo, "%s", std::string(300, 'w').c_str());
    QTX_ERROR(Site_Demo, "%s", std::string(300, 'e').c_str());  // backtrace instead
    QTX_HEX(Site_Demo, "ab", 2);
  }
  // Only the first trace and the first error got as far as count(); the other three calls pass no
  // count() argument.
  EXPECT_EQ(formatted, 2);
  struct Expected {
    int type;
    int kind;
    std::string text;
  };
  // Each event's payload starts with the scope id. For type 11 the kind byte sits at offset 12 and
  // the text starts at offset 13. The long error arrives as type 12, not as text.
  for (const Expected& e : {Expected{11, 4, "trace 1"}, Expected{11, 16, "error 2"},
                            Expected{11, 32, "<warning message too long>"}, Expected{12, 0, ""}}) {
    Msg m;
    ASSERT_TRUE(agent.nextEvent(m));
    EXPECT_EQ(m.type, e.type);
    EXPECT_EQ(m.u32(0), QTX_SCOPE_OBJ(Site_Demo).uiId);
    if (e.type == 11) {
      EXPECT_EQ(m.payload[12], e.kind);
      EXPECT_EQ(m.str(13), e.text);
    }
  }

  // Console copy only: printed, not sent.
  setLevel(QTX_LVL_CONSOLE);
  testing::internal::CaptureStdout();
  QTX_TRACE(Site_Demo, "to console %d", 7);
  QTX_WARNING(Site_Demo, "warned %d", 8);
  const std::string out = testing::internal::GetCapturedStdout();
  // With only the console bit set, each text is printed on its own line.
  EXPECT_EQ(out, "to console 7\nwarned 8\n");
  setLevel(0);
  // The settime event must be the next one the agent sees, which shows the console-only calls
  // queued nothing.
  EXPECT_EQ(QTX_settime(2024, 1, 1, 0, 0, 0, 0), 1);
  Msg m;
  ASSERT_TRUE(agent.nextEvent(m));
  EXPECT_EQ(m.type, 13);  // nothing of the console-only calls came first
}

// Texts written with a literal "0x" in front of %p show the pointer once
// prefixed, in the sent trace, in errors and in the console copy.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  // 240-byte buffer, so the longer texts in these cases are cut to 239 characters plus the
  // terminator.
  char text[240];
  va_list args;
  va_start(args, format);
  QTX_formatText(text, sizeof text, format, args);
  va_end(args);
  return text;
}

TEST(PointerTexts, ALiteralPrefixBeforeAPointerIsNotDoubled) {
  void* const p = reinterpret_cast<void*>(0x1234abcdUL);
  char plain[32];
  snprintf(plain, sizeof plain, "%p", p);  // "0x1234abcd" here
  const std::string ptr = plain;
  const struct {
    std::string got;
    std::string expected;
  } cases[] = {
      {formatted("pRunnable = 0x%p, id =%d", p, 3), "pRunnable = " + ptr + ", id =3"},
      {formatted("0X%p", p), ptr},
      {formatted("bare %p", p), "bare " + ptr},
      {formatted("two 0x%p 0x%p", p, p), "two " + ptr + " " + ptr},
      {formatted("100%%0x%p", p), "100%" + ptr},
      {formatted("hex 0x%x stays", 0x2a), "hex 0x2a stays"},
      {formatted("%0x%p", 0x2a, p), "2a" + ptr},  // "0x" of a conversion, not a prefix
      {formatted("%-10s0x%p", "ab", p), "ab        " + ptr},
      {formatted("%s", "0x%p as data"), "0x%p as data"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // Every expected string assumes that this platform's %p output begins with "0x".
  EXPECT_EQ(ptr.compare(0, 2, "0x"), 0);
}

// Formats through QTX_formatText and through vsnprintf into buffers of the
// given size: text and result of both.
struct SBoth {
  std::string ours, theirs;
  int oursRc, theirsRc;
};
SBoth formatBoth(size_t size, const char* format, ...) {
  // One extra '#' byte past size shows whether either formatter wrote beyond the buffer.
  std::vector<char> a(size + 1, '#'), b(size + 1, '#');
  va_list args, copy;
  va_start(args, format);
  // The copy is needed because a va_list used up by one formatter cannot be passed to the other.
  va_copy(copy, args);
  SBoth r;
  r.oursRc = QTX_formatText(a.data(), size, format, args);
  r.theirsRc = vsnprintf(b.data(), size, format, copy);
  va_end(copy);
  va_end(args);
  r.ours.assign(a.begin(), a.end());
  r.theirs.assign(b.begin(), b.end());
  return r;
}

// Texts without conversions take a copy instead of vsnprintf: the same
// bytes, the same cut and the same result, also for a buffer of 0 or 1.
TEST(PlainTexts, AreCopiedAsTheFormatterWould) {
  const std::string long300(300, 'x');
  const std::string exact239(239, 'y');
  const std::string exact240(240, 'z');
  const struct {
    std::string text;
    size_t size;
  } cases[] = {{"", 240},          {"plain text", 240}, {"0x no pointer", 240},
               {exact239, 240},    {exact240, 240},     {long300, 240},
               {"cut here", 4},    {"one", 1},          {"none", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " / " + std::to_string(c.size));
    const SBoth r = formatBoth(c.size, c.text.c_str());
    EXPECT_EQ(r.ours, r.theirs);
    EXPECT_EQ(r.oursRc, r.theirsRc);
  }
  // A pointer prefix right at the start, or right before the first
  // conversion, is still found.
  void* const p = reinterpret_cast<void*>(0x5678UL);
  char bare[32];
  snprintf(bare, sizeof bare, "%p", p);
  // A prefix at the very start, or right before the first conversion, must be dropped as well.
  EXPECT_EQ(formatted("0x%p", p), bare);
  EXPECT_EQ(formatted("at 0x%p", p), std::string("at ") + bare);
}

TEST_F(Opened, PointerTracesAreSentAndPrintedOncePrefixed) {
  open(nullptr, nullptr);
  void* const p = reinterpret_cast<void*>(0xbeefUL);
  char plain[32];
  snprintf(plain, sizeof plain, "%p", p);
  // The prefix must appear only once both in the sent texts at offset 13 and in the console copy
  // below.
  setLevel(QTX_LVL_TRACE | QTX_LVL_ERROR);
  QTX_TRACE(Site_Demo, "task 0x%p", p);
  QTX_ERROR(Site_Demo, "bad 0x%p", p);
  for (const std::string& expected : {std::string("task ") + plain, std::string("bad ") + plain}) {
    Msg m;
    ASSERT_TRUE(agent.nextEvent(m));
    EXPECT_EQ(m.str(13), expected);
  }
  setLevel(QTX_LVL_CONSOLE);
  testing::internal::CaptureStdout();
  QTX_TRACE(Site_Demo, "at 0x%p", p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("at ") + plain + "\n");
  setLevel(0);
}

}  // namespace
