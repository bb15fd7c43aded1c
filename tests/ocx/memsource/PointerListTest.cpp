/*
 * Checks a linked list of raw pointers whose removed nodes go into a small cache for later
 * appends. The items are addresses within one array and are compared, not read. Allocation
 * failures are injected to tell a reused node from a new one and to stop a copy halfway.
 */
#include "com/Alloc.h"
#include "memsource/PointerList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int g_items[32];

std::vector<void*> Items(const CPointerList& list) {
    std::vector<void*> items;
    CListNode* pPosition = list.First();
    // NextItem returns the item at the position and moves the position on, to null after the last
    // node.
    while (pPosition != nullptr)
        items.push_back(list.NextItem(pPosition));
    return items;
}

TEST(PointerList, TakeFirstOnAnEmptyListChangesNothing) {
    CPointerList list;
    EXPECT_EQ(list.TakeFirst(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.CachedNodes(), 0);
    EXPECT_EQ(list.Unlink(nullptr), nullptr);
}

TEST(PointerList, KeepsOrderAndFixesLinksWhenUnlinkingAnywhere) {
    CPointerList list;
    CListNode* nodes[4];
    for (int i = 0; i < 4; ++i)
        nodes[i] = list.Append(&g_items[i]);
    EXPECT_EQ(list.Unlink(nodes[2]), &g_items[2]); // middle
    EXPECT_EQ(list.Unlink(nodes[3]), &g_items[3]); // tail
    EXPECT_EQ((Items(list)), (std::vector<void*>{&g_items[0], &g_items[1]}));
    // Appending after the tail was unlinked shows that the list's end moved back to item 1.
    list.Append(&g_items[4]);
    EXPECT_EQ(list.TakeFirst(), &g_items[0]); // head
    EXPECT_EQ((Items(list)), (std::vector<void*>{&g_items[1], &g_items[4]}));
    EXPECT_EQ(list.Count(), 2);

    CListNode* pPosition = nullptr;
    EXPECT_EQ(list.NextItem(pPosition), nullptr);
    EXPECT_EQ(list.ItemAt(nullptr), nullptr);
    EXPECT_EQ(list.ItemAt(list.First()), &g_items[1]);
}

TEST(PointerList, CacheKeepsTenNodesAndClearBypassesIt) {
    CPointerList list;
    for (int i = 0; i < 12; ++i)
        list.Append(&g_items[i]);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(list.TakeFirst(), &g_items[i]);
    // Of the twelve nodes taken out, ten stay cached and the other two do not.
    EXPECT_EQ(list.CachedNodes(), 10);

    for (int i = 0; i < 5; ++i)
        list.Append(&g_items[i]);
    EXPECT_EQ(list.CachedNodes(), 5);
    list.Clear();
    // Five of the ten cached nodes had gone back into use. Had Clear returned them, the cache
    // would hold 10, not 5.
    EXPECT_EQ(list.CachedNodes(), 5);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
}

TEST(PointerList, AppendReusesCachedNodesWithoutAllocating) {
    CPointerList list;
    list.Append(&g_items[0]);
    // Leaves one node in the cache: the next append takes it, and the one after has to allocate,
    // fails and leaves the list at one item.
    list.TakeFirst();
    // Any allocation from here on fails, so only a cached node can serve.
    platform::testing::FailNoThrowAllocation(1);
    EXPECT_NE(list.Append(&g_items[1]), nullptr);
    EXPECT_EQ(list.Append(&g_items[2]), nullptr);
    platform::testing::FailNoThrowAllocation(0);
    EXPECT_EQ((Items(list)), (std::vector<void*>{&g_items[1]}));
    EXPECT_EQ(list.Count(), 1);
}

TEST(PointerList, FindNodeReturnsTheNodeNearerTheHead) {
    CPointerList list;
    list.Append(&g_items[0]);
    CListNode* pFirst = list.Append(&g_items[1]);
    list.Append(&g_items[1]);
    EXPECT_EQ(list.FindNode(&g_items[1]), pFirst);
    EXPECT_EQ(list.FindNode(&g_items[9]), nullptr);
}

TEST(PointerList, AppendAllStopsAtTheFirstFailureKeepingWhatWasAppended) {
    CPointerList source;
    for (int i = 0; i < 3; ++i)
        source.Append(&g_items[i]);
    CPointerList copy;
    // The second allocation fails, so item 0 is in the copy while items 1 and 2 are not.
    platform::testing::FailNoThrowAllocation(2);
    EXPECT_FALSE(copy.AppendAll(source));
    platform::testing::FailNoThrowAllocation(0);
    EXPECT_EQ((Items(copy)), (std::vector<void*>{&g_items[0]}));

    CPointerList full;
    EXPECT_TRUE(full.AppendAll(source));
    EXPECT_EQ(Items(full), Items(source));
}

} // namespace
