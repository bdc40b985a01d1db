// Hash, registry and the encoding primitives.
#include "QTX_CppCallbackEntry.h"
#include "QTX_CppScopeEntry.h"
#include "QTX_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The expected values show the hash starting at 0 and taking each byte as a signed char into
// hash*33 + byte. For "ab" that is 97*33 + 98 = 3299. The byte 0xE9 counts as -23, which gives
// 0xFFFFFFE9.
TEST(Hash, SignedBytesTimes33) {
  struct Case {
    const char* name;
    uint32_t hash;
  };
  for (const Case& c : {Case{"", 0}, Case{"a", 97}, Case{"ab", 3299}, Case{"\xE9", 0xFFFFFFE9u},
                        Case{"\xE9" "a", uint32_t(-23) * 33u + 97u}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QTX_hash(c.name), c.hash);
  }
}

// Names that collide: "Aa" and "B@" both hash to 65*33+97 == 66*33+64.
QTX_CppScopeEntry g_twinA("Reg_Twin", 4);
// Globals in one translation unit are initialised in definition order. So g_twinA takes the plain
// hash of "Reg_Twin" first, and g_twinB, with the same name, is expected at the next id, hash + 1.
QTX_CppScopeEntry g_twinB("Reg_Twin", 12);
QTX_CppScopeEntry g_collideScope("Aa", 0);
// A callback entry shares the id space with scope entries: its name hashes to the id already held
// by "Aa", so it is expected one id higher.
QTX_CppCallbackEntry g_collideCallback("B@", nullptr, "collides with Aa");

TEST(Registry, SameNameGetsConsecutiveIds) {
  const uint32_t h = QTX_hash("Reg_Twin");
  EXPECT_EQ(g_twinA.uiId, h);
  EXPECT_EQ(g_twinB.uiId, h + 1);
  EXPECT_EQ(QTX_findEntry(h), &g_twinA);
  EXPECT_EQ(QTX_findEntry(h + 1), &g_twinB);
  EXPECT_STREQ(QTX_findEntry(h + 1)->pszName, "Reg_Twin");
}

TEST(Registry, CallbackCollidingWithAScopeMovesOn) {
  // The remaining checks mean something only if the two names really collide, so this stops the
  // test otherwise.
  ASSERT_EQ(QTX_hash("Aa"), QTX_hash("B@"));
  EXPECT_EQ(g_collideScope.uiId, QTX_hash("Aa"));
  EXPECT_EQ(g_collideCallback.uiId, QTX_hash("Aa") + 1);
  EXPECT_EQ(g_collideCallback.usType, QTX_TYPE_CALLBACK);
  EXPECT_EQ(QTX_findEntry(g_collideCallback.uiId), &g_collideCallback);
}

// In-order ids, AVL balance and heights over the whole tree.
int checkTree(const tagQTX_ScopeEntry* n, std::vector<uint32_t>& ids) {
  // An empty subtree counts as height -1, so a leaf must carry usHeight 0 and every node one more
  // than its taller child.
  if (!n) return -1;
  const int l = checkTree(n->pLeft, ids);
  ids.push_back(n->uiId);
  const int r = checkTree(n->pRight, ids);
  EXPECT_LE(std::abs(l - r), 1) << "unbalanced at " << n->uiId;
  EXPECT_EQ(n->usHeight, std::max(l, r) + 1);
  return std::max(l, r) + 1;
}

TEST(Registry, ReRegistrationChangesNothingAndTreeStaysBalanced) {
  // Both vectors are static, so the names passed as c_str() and the entries made with new stay
  // valid after the test returns.
  static std::vector<std::string> names;
  static std::vector<QTX_CppScopeEntry*> many;
  for (int i = 0; i < 300; ++i) names.push_back("Reg_Many_" + std::to_string(i));
  for (const auto& n : names) many.push_back(new QTX_CppScopeEntry(n.c_str(), 0));  // lives on
  const tagQTX_ScopeEntry* root = QTX_getRoot();
  std::vector<uint32_t> before;
  checkTree(root, before);
  EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
  EXPECT_EQ(std::adjacent_find(before.begin(), before.end()), before.end());

  // A second registration of an already linked entry returns 2 and changes neither its id nor the
  // tree; the in-order ids before and after must match.
  EXPECT_EQ(QTX_registerEntry(&g_twinA, "Reg_Twin"), 2);
  // An entry that was raised past a taken id is recognised as well.
  EXPECT_EQ(QTX_registerEntry(&g_twinB, "Reg_Twin"), 2);
  EXPECT_EQ(QTX_registerEntry(many[7], names[7].c_str()), 2);
  std::vector<uint32_t> after;
  checkTree(QTX_getRoot(), after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(g_twinB.uiId, QTX_hash("Reg_Twin") + 1);
  for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(QTX_findEntry(many[i]->uiId), many[i]);
}

TEST(Encoding, WritersBigEndianAndBounded) {
  unsigned char buf[32];
  unsigned char* cur = buf;
  int rem = sizeof buf;
  // The header byte packs type and kind as 11<<3 | 3 == 0x5B, followed by the length byte 14. The
  // values after it are big-endian, and the string keeps its 0 byte.
  ASSERT_EQ(QTX_writeHeader(&cur, &rem, 11, 3, 14), 1);
  ASSERT_EQ(QTX_writeUInt32(&cur, &rem, 0x01020304), 1);
  ASSERT_EQ(QTX_writeInt16(&cur, &rem, -2), 1);
  ASSERT_EQ(QTX_writeInt32(&cur, &rem, -9), 1);
  ASSERT_EQ(QTX_writeString(&cur, &rem, "ok"), 1);
  ASSERT_EQ(QTX_writeBool(&cur, &rem, 1), 1);
  const std::vector<uint8_t> expected{0x5B, 14, 1, 2, 3, 4, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xF7,
                                      'o',  'k', 0, 1};
  EXPECT_EQ(std::vector<uint8_t>(buf, cur), expected);
  EXPECT_EQ(rem, int(sizeof buf - expected.size()));

  // A write that does not fit changes nothing.
  unsigned char small[3];
  cur = small;
  rem = 3;
  // Four bytes do not fit in three, and "abc" needs four with its terminator; neither failed write
  // may move cur or change rem.
  EXPECT_EQ(QTX_writeUInt32(&cur, &rem, 1), 0);
  EXPECT_EQ(QTX_writeString(&cur, &rem, "abc"), 0);
  EXPECT_EQ(cur, small);
  EXPECT_EQ(rem, 3);
  // The length goes into one byte, so 256 is refused while 255 fits the two header bytes.
  EXPECT_EQ(QTX_writeHeader(&cur, &rem, 1, 1, 256), 0);
  EXPECT_EQ(QTX_writeHeader(&cur, &rem, 1, 1, 255), 1);
}

TEST(Encoding, ReadersMirrorWriters) {
  // 0x52 splits into type 10 and kind 2. FF FE is -2, and 80 00 00 01 is the int32 with only the
  // top and bottom bits set. The single byte left makes the 4-byte read fail, and the next read
  // still finds that byte.
  const unsigned char data[] = {0x52, 7, 0xFF, 0xFE, 0x80, 0, 0, 1, 0x7F};
  const unsigned char* cur = data;
  int rem = sizeof data;
  int type, kind, length;
  ASSERT_EQ(QTX_readHeader(&cur, &rem, &type, &kind, &length), 1);
  EXPECT_EQ(type, 10);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(length, 7);
  int16_t s16;
  ASSERT_EQ(QTX_readInt16(&cur, &rem, &s16), 1);
  EXPECT_EQ(s16, -2);
  int32_t s32;
  ASSERT_EQ(QTX_readInt32(&cur, &rem, &s32), 1);
  EXPECT_EQ(s32, int32_t(0x80000001u));
  uint32_t u32;
  EXPECT_EQ(QTX_readUInt32(&cur, &rem, &u32), 0);  // 1 byte left
  int8_t s8;
  ASSERT_EQ(QTX_readSByte(&cur, &rem, &s8), 1);
  EXPECT_EQ(s8, 127);
  EXPECT_EQ(QTX_readSByte(&cur, &rem, &s8), 0);
}

TEST(Encoding, ReadStringLimits) {
  struct Case {
    std::vector<uint8_t> payload;
    int maxLength;
    int result;
    std::string copied;
    int remainingAfter;
  };
  // The buffer starts full of '#', so each expected copy also proves a terminator was written.
  // When the text is too long, it is cut at maxLength and the read moves past its 0 byte, leaving
  // 'x'. Without a 0 byte, everything is consumed and 0 is returned.
  const Case cases[] = {
      {{'a', 'b', 0, 'x'}, 5, 1, "ab", 1},
      {{'a', 'b', 'c', 0, 'x'}, 3, 1, "abc", 1},        // exactly the maximum
      {{'a', 'b', 'c', 'd', 0, 'x'}, 2, 0, "ab", 1},    // too long: rest skipped
      {{'a', 'b'}, 5, 0, "ab", 0},                      // no 0 byte
      {{0}, 0, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copied);
    const unsigned char* cur = c.payload.data();
    int rem = int(c.payload.size());
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(QTX_readString(&cur, &rem, buffer, c.maxLength), c.result);
    EXPECT_EQ(std::string(buffer), c.copied);
    EXPECT_EQ(rem, c.remainingAfter);
  }
}

}  // namespace
