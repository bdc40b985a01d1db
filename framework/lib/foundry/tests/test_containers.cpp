/*
 * Tests THmiList, which is walked with HMI_POSITION handles, and THmiMap, keyed by numbers or
 * THmiString. The list tests use small constructor arguments (2 or 3) so that a few elements span
 * several node blocks. They check element order after head, tail and positional inserts and
 * removals. shared_ptr use counts show that values are destroyed as they leave the list, and owned
 * pointers in a list are deleted head to tail by deleteAll. removeIf and range-for keep the
 * remaining order, and the list stays usable afterwards.
 */
#include "THmiList.h"
#include "THmiMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

template <typename T>
std::vector<T> contents(const THmiList<T>& l)
{
    std::vector<T> v;
    // getNext returns the element at p and advances p, which becomes null after the tail and ends
    // the loop.
    for (HMI_POSITION p = l.getHeadPosition(); p != nullptr;) {
        v.push_back(l.getNext(p));
    }
    return v;
}

TEST(THmiList, HeadTailOrderAndRemoval)
{
    THmiList<int> l(3);
    l.addTail(2);
    l.addHead(1);
    l.addTail(3);
    EXPECT_EQ(contents(l), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(l.removeTail(), 3);
    EXPECT_EQ(l.removeHead(), 1);
    EXPECT_EQ(contents(l), (std::vector<int>{2}));
    // find returns the first matching position or null; inserting on either side leaves p on the
    // 2, so removeAt(p) later removes only that element.
    HMI_POSITION p = l.find(2);
    ASSERT_NE(p, nullptr);
    l.insertBefore(p, 0);
    l.insertAfter(p, 9);
    EXPECT_EQ(contents(l), (std::vector<int>{0, 2, 9}));
    l.removeAt(p);
    EXPECT_EQ(contents(l), (std::vector<int>{0, 9}));
    l.removeAll();
    EXPECT_TRUE(l.isEmpty());
}

TEST(THmiList, PoolReusesNodesAcrossBlocksAndDestroysValues)
{
    // Non-trivial values: every construction is matched by a destruction.
    auto counter = std::make_shared<int>(0);
    {
        // Each round adds 7 copies and removes them all. A use count of 8 (7 in the list plus
        // counter) dropping to 1 shows that removed values are destroyed, not kept in pooled
        // nodes.
        THmiList<std::shared_ptr<int>> l(2);
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 7; ++i) { // spans several blocks
                l.addTail(counter);
            }
            EXPECT_EQ(counter.use_count(), 8);
            while (!l.isEmpty()) {
                l.removeHead();
            }
            EXPECT_EQ(counter.use_count(), 1);
        }
        for (int i = 0; i < 5; ++i) {
            l.addHead(counter);
        }
        // The copy holds its own copies: 5 in l + 5 in copy + counter = 11.
        THmiList<std::shared_ptr<int>> copy(l);
        EXPECT_EQ(copy.getCount(), 5u);
        EXPECT_EQ(counter.use_count(), 11);
    }
    // Leaving the scope destroys both lists and all 10 stored copies.
    EXPECT_EQ(counter.use_count(), 1);
}

// An owning list of pointers frees each element once, head to tail, and
// is empty and usable afterwards; an element's destructor may look at the list.
TEST(THmiList, DeleteAllFreesEachElementOnceInOrder)
{
    struct SOwned {
        int nValue;
        std::vector<int>* pOrder;
        const THmiList<SOwned*>* pList;
        std::vector<size_t>* pCounts;
        ~SOwned()
        {
            pOrder->push_back(nValue);
            pCounts->push_back(pList->getCount());
        }
    };
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(7)}) {
        std::vector<int> order;
        std::vector<size_t> counts;
        THmiList<SOwned*> l(3);
        for (size_t i = 0; i < n; ++i) {
            // Each element logs its value and the list's count when destroyed. The i-th deletion
            // sees n - 1 - i, so each element is unlinked before it is deleted.
            l.addTail(new SOwned{static_cast<int>(i), &order, &l, &counts});
        }
        l.deleteAll();
        std::vector<int> expected;
        std::vector<size_t> expectedCounts;
        for (size_t i = 0; i < n; ++i) {
            expected.push_back(static_cast<int>(i));
            expectedCounts.push_back(n - 1 - i);
        }
        EXPECT_EQ(order, expected) << n;
        EXPECT_EQ(counts, expectedCounts) << n;
        EXPECT_TRUE(l.isEmpty());
        // Adding and deleting again shows the list is usable after deleteAll.
        l.addTail(new SOwned{99, &order, &l, &counts});
        l.deleteAll();
        EXPECT_EQ(order.back(), 99);
    }
}

TEST(THmiList, RangeForAndRemoveIfKeepOrderAndPool)
{
    struct SCase {
        std::vector<int> in;
        std::vector<int> kept; // the odd values removed
    };
    const SCase cases[] = {
        {{}, {}},
        {{1}, {}},
        {{2}, {2}},
        {{1, 2, 3}, {2}},            // head and tail
        {{2, 1, 3, 5, 4}, {2, 4}},   // a run in the middle
        {{1, 3, 5, 7, 9, 11}, {}},   // all, across blocks
        {{2, 4, 6}, {2, 4, 6}},      // none
    };
    for (const SCase& c : cases) {
        auto counter = std::make_shared<int>(0);
        THmiList<std::pair<int, std::shared_ptr<int>>> l(2);
        for (int v : c.in) {
            l.addTail({v, counter});
        }
        // removeIf returns the number removed; e.g. {2, 1, 3, 5, 4} loses 1, 3 and 5, returns 3
        // and keeps {2, 4} in order.
        const size_t removed = l.removeIf([](const std::pair<int, std::shared_ptr<int>>& e) { return e.first % 2 != 0; });
        EXPECT_EQ(removed, c.in.size() - c.kept.size());
        std::vector<int> seen;
        for (auto& e : l) {
            seen.push_back(e.first);
        }
        EXPECT_EQ(seen, c.kept);
        EXPECT_EQ(l.getCount(), c.kept.size());
        // Removed values are destroyed at once; the nodes go back to the pool.
        EXPECT_EQ(counter.use_count(), static_cast<long>(1 + c.kept.size()));
        // Appending after removals checks that the tail is still correct and that freed nodes can
        // be reused.
        l.addTail({0, counter});
        EXPECT_EQ(l.getTail().first, 0);
    }
    // A const list walks the same way, and an iterator's position is a list position.
    THmiList<int> l;
    l.addTail(5);
    l.addTail(6);
    const THmiList<int>& cl = l;
    int sum = 0;
    for (const int& v : cl) {
        sum += v;
    }
    EXPECT_EQ(sum, 11);
    // begin().position() is the head's HMI_POSITION, so removeAt drops 5 and 6 becomes the head.
    l.removeAt(l.begin().position());
    EXPECT_EQ(l.getHead(), 6);
}

TEST(THmiMap, SetLookupRemove)
{
    THmiMap<unsigned short, const char*> m;
    const char* v = nullptr;
    EXPECT_FALSE(m.lookup(7, v));
    m.setAt(7, "seven");
    // setAt on an existing key replaces the value, so the count stays 1.
    m.setAt(7, "SEVEN");
    ASSERT_TRUE(m.lookup(7, v));
    EXPECT_STREQ(v, "SEVEN");
    EXPECT_EQ(m.getCount(), 1u);
    EXPECT_TRUE(m.removeKey(7));
    EXPECT_FALSE(m.removeKey(7));

    THmiMap<THmiString<char>, int> byName;
    byName.setAt(THmiString<char>("a"), 1);
    byName.setAt(THmiString<char>("b"), 2);
    int n = 0;
    // THmiString keys match by content: a separately built "b" finds the stored entry.
    EXPECT_TRUE(byName.lookup(THmiString<char>("b"), n));
    EXPECT_EQ(n, 2);
}

} // namespace
