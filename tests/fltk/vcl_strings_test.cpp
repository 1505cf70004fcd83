// TStrings: adding, counting, indexing, clearing.
#include <gtest/gtest.h>

#include <string>

#include "platform/vcl.h"

TEST(vcl, strings_keep_entries_in_order_and_exactly) {
  TStrings strings;
  // The explicit length keeps the null byte inside the third entry, and the last entry is not
  // valid UTF-8: entries are kept as bytes, neither cut nor converted.
  const std::string entries[] = {"USB Camera", "", std::string("a\0b", 3), "비디오 장치", "\xff\xfe"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(strings.Add(entries[i]), i);
  ASSERT_EQ(strings.Count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(strings[i], entries[i]) << "entry " << i;
}

TEST(vcl, strings_index_out_of_bounds_throws) {
  TStrings strings;
  strings.Add("only");
  // With one entry only index 0 is valid, and 1 is just past the end. The message must give the
  // index as passed, sign included.
  for (const int index : {-1, 1, 2, -2147483647 - 1, 2147483647}) {
    try {
      (void)strings[index];
      ADD_FAILURE() << "index " << index << " was accepted";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(vcl, strings_clear_empties_and_numbering_starts_again) {
  TStrings strings;
  strings.Add("one");
  strings.Add("two");
  strings.Clear();
  EXPECT_EQ(strings.Count(), 0);
  EXPECT_THROW((void)strings[0], Exception);
  // Add returns the new entry's index, so 0 shows that numbering restarted.
  EXPECT_EQ(strings.Add("three"), 0);
  EXPECT_EQ(strings[0], "three");
}
