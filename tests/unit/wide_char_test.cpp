// UTF-16 to UTF-8 conversion into the 100-byte name buffer of the device list.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>

#include "platform/win32.h"
#include "tests/unit/fixtures.h"

namespace {

using wide_char = PlatformTest;

constexpr int kCapacity = 100;
// No case here converts U+007F, and UTF-8 bytes of non-ASCII characters are all 0x80 or above, so
// correct output never contains this value and any write over a guard byte shows.
constexpr char kUntouched = '\x7F';

struct Conversion {
  int count;          // the result
  std::string bytes;  // what the buffer holds up to count
  bool guard_intact;  // nothing written beyond the capacity
};

// Converts into a 100-byte buffer followed by guard bytes.
Conversion Convert(const std::u16string& text) {
  // The 16 extra bytes keep a small overrun inside the array, where it can be detected: a UTF-8
  // character takes at most 4 bytes.
  char buffer[kCapacity + 16];
  std::fill(std::begin(buffer), std::end(buffer), kUntouched);
  // The length is passed explicitly, so the input needs no terminator, an embedded null is
  // converted like any other unit, and count includes no terminating null.
  const int count = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), buffer,
                                        kCapacity, nullptr, nullptr);
  const bool guard_intact =
      std::all_of(buffer + kCapacity, std::end(buffer), [](char byte) { return byte == kUntouched; });
  // A count of 0 gives empty bytes even if the buffer was partly written. The clamp stops a
  // negative count from turning into a huge size_t.
  return {count, std::string(buffer, static_cast<std::size_t>(count > 0 ? count : 0)), guard_intact};
}

std::u16string Repeat(std::u16string_view unit, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST_F(wide_char, converts_names_to_utf8) {
  // The null case passes length 3 to both strings, since building them from the bare literal would
  // stop at the null and leave just "a".
  const struct {
    const char* name;
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {"ascii", u"USB Camera", "USB Camera"},
      {"latin", u"Caméra", "Cam\xC3\xA9ra"},
      {"hangul", u"카메라", "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC"},
      {"surrogate pair", u"\U0001F4F7", "\xF0\x9F\x93\xB7"},
      {"embedded null kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion result = Convert(c.text);
    EXPECT_EQ(result.count, static_cast<int>(c.utf8.size()));
    EXPECT_EQ(result.bytes, c.utf8);
    EXPECT_TRUE(result.guard_intact);
  }
}

// The result is all or nothing: 33 * 3 + 1 = 100 bytes fit, while 34 * 3 = 102 give 0 rather than
// the 33 characters that would fit.
TEST_F(wide_char, exactly_100_bytes_fit_and_101_give_0) {
  const struct {
    const char* name;
    std::u16string text;
    int count;
  } cases[] = {
      {"100 ascii", Repeat(u"x", 100), 100},
      {"101 ascii", Repeat(u"x", 101), 0},
      {"33 hangul and 1 ascii: 100 bytes", Repeat(u"가", 33) + u"x", 100},
      {"34 hangul: 102 bytes", Repeat(u"가", 34), 0},
      {"pair across the limit: 99 + 4 bytes", Repeat(u"x", 99) + u"\U0001F4F7", 0},
      {"long name", Repeat(u"x", 100000), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion result = Convert(c.text);
    EXPECT_EQ(result.count, c.count);
    EXPECT_TRUE(result.guard_intact);
  }
  // A full buffer has no room for a terminator, so callers must rely on the count.
  const Conversion whole = Convert(Repeat(u"x", 100));
  EXPECT_EQ(whole.bytes, std::string(100, 'x'));
}

// Overflow returns 0 as well, so the return value alone doesn't separate the two.
TEST_F(wide_char, empty_gives_0) {
  char buffer[kCapacity];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"", 0, buffer, kCapacity, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, 0, buffer, kCapacity, nullptr, nullptr), 0);
}

// Each unpaired unit becomes U+FFFD, 3 bytes, without swallowing its neighbour: a pair followed by
// a lone high gives 4 + 3 = 7 bytes.
TEST_F(wide_char, unpaired_surrogates_become_replacement_character) {
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {"lone high", std::u16string{0xD83D}, replacement},
      {"lone low", std::u16string{0xDCF7}, replacement},
      {"high before a letter", std::u16string{0xD83D, u'a'}, replacement + "a"},
      {"low before high", std::u16string{0xDCF7, 0xD83D}, replacement + replacement},
      {"high at the end after a pair", std::u16string{0xD83D, 0xDCF7, 0xD83D},
       "\xF0\x9F\x93\xB7" + replacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion result = Convert(c.text);
    EXPECT_EQ(result.bytes, c.utf8);
    EXPECT_EQ(result.count, static_cast<int>(c.utf8.size()));
  }
}

// Unlike a nonzero capacity that is too small, 0 asks for the size: 3 units of 3 bytes each make
// 9.
TEST_F(wide_char, capacity_0_gives_the_bytes_needed_and_writes_nothing) {
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"카메라", 3, nullptr, 0, nullptr, nullptr), 9);
}

}  // namespace
