#include "platform/temporary_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Table = TemporaryFileTable<char, 3, 8>;

std::vector<std::string> RemoveAll(Table& table, long owner = 0) {
  std::vector<std::string> removed;
  table.RemoveAll(owner, [&](const char* path) { removed.push_back(path); });
  return removed;
}

// The list against a model: what is added and not dropped is removed, once.
TEST(TemporaryFileTableTest, RemovesWhatIsAddedAndNotDropped) {
  Table table;
  EXPECT_TRUE(table.Add("a"));
  EXPECT_TRUE(table.Add("b"));
  EXPECT_TRUE(table.Add("a"));
  EXPECT_FALSE(table.Add("c"));         // every slot taken
  table.Drop("a");                      // one of the two
  table.Drop("x");                      // never added
  EXPECT_TRUE(table.Add("1234567"));    // the longest name a slot holds
  EXPECT_FALSE(table.Add("12345678"));  // too long, whatever the room
  EXPECT_EQ(RemoveAll(table), (std::vector<std::string>{"1234567", "b", "a"}));
  EXPECT_TRUE(RemoveAll(table).empty());
}

// A process removes only its own names, never those a parent left in the table it inherited.
TEST(TemporaryFileTableTest, RemovesOnlyTheOwnersNames) {
  Table table;
  EXPECT_TRUE(table.Add("parent", 1));
  EXPECT_TRUE(table.Add("child", 2));
  EXPECT_EQ(RemoveAll(table, 2), std::vector<std::string>{"child"});
  EXPECT_EQ(RemoveAll(table, 1), std::vector<std::string>{"parent"});
}

}  // namespace
