// The registry of a process that registers nothing at static initialisation:
// the tree starts empty, so each case knows the exact shape it builds.
#include "QTX_CppScopeEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// In-order ids of the whole tree; checks balance and heights on the way.
int collect(const tagQTX_ScopeEntry* n, std::vector<uint32_t>& ids) {
  if (!n) return -1;
  const int l = collect(n->pLeft, ids);
  ids.push_back(n->uiId);
  const int r = collect(n->pRight, ids);
  EXPECT_LE(std::abs(l - r), 1) << "unbalanced at " << n->uiId;
  EXPECT_EQ(n->usHeight, std::max(l, r) + 1) << "height at " << n->uiId;
  return std::max(l, r) + 1;
}

// One test only: the registry is process-wide and never shrinks.
TEST(FreshRegistry, RaisedEntryAboveItsNamesakeRegistersAgainUnchanged) {
  // Its entries stay registered: a repeated run (--gtest_repeat) finds them.
  static int s_nRuns = 0;
  if (++s_nRuns > 1) {
    GTEST_SKIP() << "the registry is process-wide and never shrinks: this test runs once per process";
  }
  EXPECT_EQ(QTX_getRoot(), nullptr);
  EXPECT_EQ(QTX_findEntry(QTX_hash("a")), nullptr);

  // "a" keeps the plain hash 97, its namesake is raised to 98, and "c" holds
  // 99: the third insertion rotates the raised entry above the first one.
  static QTX_CppScopeEntry first("a", 0x10);
  static QTX_CppScopeEntry raised("a", 0x20);
  static QTX_CppScopeEntry third("c", 0x30);
  ASSERT_EQ(first.uiId, 97u);
  ASSERT_EQ(raised.uiId, 98u);
  ASSERT_EQ(third.uiId, 99u);
  ASSERT_EQ(QTX_getRoot(), &raised);
  ASSERT_EQ(raised.pLeft, &first);
  ASSERT_EQ(raised.pRight, &third);

  struct Case {
    const char* what;
    tagQTX_ScopeEntry* entry;
    const char* name;
  };
  const Case cases[] = {
      {"raised entry, found on the way to its plain hash", &raised, "a"},
      {"entry holding the plain hash", &first, "a"},
      {"leaf entry", &third, "c"},
      // Registered before under another name: already in the tree, so it
      // stays where it is instead of being linked a second time.
      {"linked entry under a name with a free id", &raised, "b"},
      {"linked entry under a name whose ids are taken up to a free one", &first, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QTX_registerEntry(c.entry, c.name), 2);
    EXPECT_EQ(first.uiId, 97u);
    EXPECT_EQ(raised.uiId, 98u);
    EXPECT_EQ(third.uiId, 99u);
    EXPECT_EQ(QTX_getRoot(), &raised);
    for (const QTX_CppScopeEntry* e : {&first, &raised, &third})
      EXPECT_EQ(QTX_findEntry(e->uiId), e);
    std::vector<uint32_t> ids;
    collect(QTX_getRoot(), ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{97, 98, 99}));
  }

  // The tree still takes new entries in order: a third "a" goes to 100.
  static QTX_CppScopeEntry fourth("a", 0);
  EXPECT_EQ(fourth.uiId, 100u);
  std::vector<uint32_t> ids;
  collect(QTX_getRoot(), ids);
  EXPECT_EQ(ids, (std::vector<uint32_t>{97, 98, 99, 100}));
}

}  // namespace
