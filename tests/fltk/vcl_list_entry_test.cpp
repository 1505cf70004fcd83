// The device box's drop-down list text: every entry on one line, control
// characters as caret escapes, long entries cut on a character boundary.
#include <gtest/gtest.h>

#include <string>

#include "backends/fltk/toolkit/list_entry.h"

using fltk_vcl::kLongestListEntry;
using fltk_vcl::ListEntryText;

TEST(vcl, list_entry_is_one_line_with_control_characters_escaped) {
  const struct {
    std::string entry;
    std::string shown;
  } cases[] = {
      {"USB Camera", "USB Camera"},
      {"Line one\nLine two", "Line one^JLine two"},
      {"tab\there, return\r", "tab^Ihere, return^M"},
      {std::string("null\0byte", 9), "null^@byte"},
      {"escape \x1b[31m, delete \x7f", "escape ^[[31m, delete ^?"},
      {"\xEA\xB0\x80\xEC\x83\x81 \xF0\x9F\x93\xB7",
       "\xEA\xB0\x80\xEC\x83\x81 \xF0\x9F\x93\xB7"},  // kept whole
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ListEntryText(c.entry), c.shown) << c.shown;
}

TEST(vcl, list_entry_longer_than_the_list_allows_is_cut_on_a_character_boundary) {
  EXPECT_EQ(ListEntryText(std::string(kLongestListEntry, 'n')), std::string(kLongestListEntry, 'n'));
  EXPECT_EQ(ListEntryText(std::string(kLongestListEntry + 1, 'n')),
            std::string(kLongestListEntry, 'n') + "...");
  // A three-byte character across the cut goes whole.
  const std::string hangul = std::string(kLongestListEntry - 1, 'n') + "\xEA\xB0\x80";
  EXPECT_EQ(ListEntryText(hangul), std::string(kLongestListEntry - 1, 'n') + "...");
  // Escapes count as the two bytes they are shown as.
  std::string newlines_shown;
  for (std::size_t i = 0; i < kLongestListEntry / 2; ++i) newlines_shown += "^J";
  EXPECT_EQ(ListEntryText(std::string(kLongestListEntry, '\n')), newlines_shown + "...");
}
