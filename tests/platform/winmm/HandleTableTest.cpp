// The handle values of the multimedia objects: counted up, wrapped, never one in use.
#include "winmm/HandleTable.h"

#include <gtest/gtest.h>

namespace {

using platform::HandleTable;

TEST(HandleTable, ValuesCountUpWrapToTheBaseAndSkipThoseInUse) {
    HandleTable<int> table(0xFFFFFFEEu);
    uintptr_t a = table.Add(std::make_shared<int>(1));
    uintptr_t b = table.Add(std::make_shared<int>(2));
    uintptr_t reserved = table.Reserve();
    EXPECT_EQ(0xFFFFFFEEu, a);
    EXPECT_EQ(0xFFFFFFEFu, b);
    EXPECT_EQ(0xFFFFFFF0u, reserved);
    EXPECT_EQ(nullptr, table.Find(reserved)) << "a reserved value names nothing yet";
    ASSERT_NE(nullptr, table.Remove(b));
    // Past the top the count starts again at the base; only the freed value is free.
    EXPECT_EQ(b, table.Add(std::make_shared<int>(3)));
    EXPECT_EQ(3, *table.Find(b));
    table.Publish(reserved, std::make_shared<int>(4));
    EXPECT_EQ(4, *table.Find(reserved));
    table.Publish(reserved, nullptr);
    EXPECT_EQ(nullptr, table.Find(reserved));
    EXPECT_EQ(nullptr, table.Remove(reserved));
    EXPECT_EQ(reserved, table.Reserve()) << "a value given back is free again";
}

TEST(HandleTable, AnObjectFoundOutlivesItsRemoval) {
    HandleTable<int> table(0x1000);
    uintptr_t value = table.Add(std::make_shared<int>(7));
    std::shared_ptr<int> found = table.Find(value);
    EXPECT_NE(nullptr, table.Remove(value));
    EXPECT_EQ(nullptr, table.Find(value));
    EXPECT_EQ(7, *found);
}

} // namespace
