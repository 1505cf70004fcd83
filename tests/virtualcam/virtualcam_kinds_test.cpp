// The device kinds: which tokens VIRTUALCAM_DEVICES accepts, and the names and
// sizes the tests rely on.
#include "virtualcam_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

// Checks the parsing of device tokens and the table of kinds behind them. Tokens go through
// virtualcam_device_choice_parse, which fills an entry with a kind, an unplug count and a frame
// rate, or refuses and leaves the entry as it was. The other tests fetch kinds with
// virtualcam_kind_find and compare their names, sizes, formats and behaviour with literal tables.
// Pointers and counts are mostly asserted before use, because an ASSERT ends the test while an
// EXPECT lets it run on.
TEST(virtualcam_kinds, tokens_parse_to_their_kind_frame_count_and_rate) {
  struct Case {
    const char* token;
    bool accepted;
    const char* kind;
    // The count after the colon, from 0 up to 1000000000 inclusive; a bare unplug gives 60.
    unsigned long unplug_after;
    // The number after the @, accepted from 1 to 120; without a suffix it is 30.
    int frame_rate;
  } const cases[] = {
      {"camera", true, "camera", VIRTUALCAM_DEFAULT_UNPLUG_AFTER, 30},
      {"card", true, "card", VIRTUALCAM_DEFAULT_UNPLUG_AFTER, 30},
      {"unplug", true, "unplug", 60, 30},
      {"unplug:5", true, "unplug", 5, 30},
      {"unplug:0", true, "unplug", 0, 30},
      {"unplug:1000000000", true, "unplug", 1000000000, 30},
      {"unplug:1000000001", false, nullptr, 0, 0},
      {"unplug:99999999999999999999999", false, nullptr, 0, 0},
      {"unplug:", false, nullptr, 0, 0},
      {"unplug:-1", false, nullptr, 0, 0},
      {"unplug:5x", false, nullptr, 0, 0},
      {"unplug: 5", false, nullptr, 0, 0},
      {"camera:5", false, nullptr, 0, 0},
      {"Camera", false, nullptr, 0, 0},
      {"", false, nullptr, 0, 0},
      {"webcam", false, nullptr, 0, 0},
      {"camera@60", true, "camera", VIRTUALCAM_DEFAULT_UNPLUG_AFTER, 60},
      {"mjpeg720@15", true, "mjpeg720", VIRTUALCAM_DEFAULT_UNPLUG_AFTER, 15},
      {"unplug:5@1", true, "unplug", 5, 1},
      {"camera@120", true, "camera", VIRTUALCAM_DEFAULT_UNPLUG_AFTER, 120},
      {"camera@121", false, nullptr, 0, 0},
      {"camera@0", false, nullptr, 0, 0},
      {"camera@", false, nullptr, 0, 0},
      {"camera@30@30", false, nullptr, 0, 0},
      {"camera@ 30", false, nullptr, 0, 0},
      {"@30", false, nullptr, 0, 0},
      {"unplug:@30", false, nullptr, 0, 0},
      {"cam@30", false, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // Preset to recognisable values, so a refused token that cleared or half filled the entry
    // would show up below.
    VirtualcamDeviceChoice entry{nullptr, 12345, 7};
    ASSERT_EQ(virtualcam_device_choice_parse(c.token, &entry), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(entry.kind, nullptr);
      EXPECT_EQ(entry.unplug_after, 12345u);
      EXPECT_EQ(entry.frame_rate, 7);
      // Refused rows have no expected kind, and entry.kind is null for them, so the checks below
      // must not run.
      continue;
    }
    ASSERT_NE(entry.kind, nullptr);
    EXPECT_STREQ(entry.kind->token, c.kind);
    EXPECT_EQ(entry.unplug_after, c.unplug_after);
    EXPECT_EQ(entry.frame_rate, c.frame_rate);
  }
}

// Both dimensions must match within one entry, so 480x640 does not count as 640x480. A kind with
// no sizes gives false.
bool HasSize(const VirtualcamKind* kind, int width, int height) {
  for (size_t i = 0; i < kind->n_sizes; i++)
    if (kind->sizes[i].width == width && kind->sizes[i].height == height) return true;
  return false;
}

TEST(virtualcam_kinds, each_kind_has_the_name_sizes_and_behaviour_it_stands_for) {
  struct Case {
    const char* token;
    const char* name;  // nullptr: none
    bool has_640x480;
    VirtualcamBehaviour behaviour;
  } const cases[] = {
      {"camera", "Virtual Camera", true, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"card", "Virtual Capture Card", true, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"no640", "Virtual Camera Without 640x480", false, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"nameless", nullptr, true, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"hangul", "가상 카메라", true, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"busy", "Virtual Busy Camera", true, VIRTUALCAM_BEHAVIOUR_BUSY},
      {"unplug", "Virtual Unplugging Camera", true, VIRTUALCAM_BEHAVIOUR_UNPLUG},
      {"slow", "Virtual Slow Camera", true, VIRTUALCAM_BEHAVIOUR_SLOW},
      {"counting", "Virtual Counting Camera", true, VIRTUALCAM_BEHAVIOUR_COUNT},
      {"manyformats", "Virtual Camera With Thousands Of Formats", true, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"ctlname", "Virtual\nControl\tCamera\x01\x7f", true, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"mjpeg720", "Virtual HD Camera (MJPEG)", false, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"mjpeg1080", "Virtual Full HD Camera (MJPEG)", false, VIRTUALCAM_BEHAVIOUR_NORMAL},
      {"h264_720", "Virtual HD Camera (H.264)", false, VIRTUALCAM_BEHAVIOUR_NORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const VirtualcamKind* kind = virtualcam_kind_find(c.token);
    ASSERT_NE(kind, nullptr);
    // EXPECT_STREQ takes null pointers: nullptr equals only nullptr, so an empty string would not
    // pass for the nameless kind.
    EXPECT_STREQ(kind->display_name, c.name);
    EXPECT_EQ(HasSize(kind, 640, 480), c.has_640x480);
    EXPECT_EQ(kind->behaviour, c.behaviour);
    // Converting to std::string compares the characters; comparing the two pointers would not.
    // Only the card row expects true.
    EXPECT_EQ(kind->is_card, std::string(c.token) == "card");
  }
  // HasSize dereferences its argument unchecked. The loop above has already asserted that no640 is
  // found, so these lines should stay after it.
  EXPECT_TRUE(HasSize(virtualcam_kind_find("no640"), 320, 240));
  EXPECT_TRUE(HasSize(virtualcam_kind_find("no640"), 800, 600));
  // The HD webcams: one size each, one compressed format.
  struct Webcam {
    const char* token;
    int width, height;
    VirtualcamFormats formats;
  } const webcams[] = {{"mjpeg720", 1280, 720, VIRTUALCAM_FORMATS_MJPEG},
                       {"mjpeg1080", 1920, 1080, VIRTUALCAM_FORMATS_MJPEG},
                       {"h264_720", 1280, 720, VIRTUALCAM_FORMATS_H264}};
  for (const Webcam& webcam : webcams) {
    const VirtualcamKind* kind = virtualcam_kind_find(webcam.token);
    ASSERT_NE(kind, nullptr) << webcam.token;
    // Together with HasSize below, a count of one means that the kind offers this size and no
    // other.
    EXPECT_EQ(kind->n_sizes, 1u) << webcam.token;
    EXPECT_TRUE(HasSize(kind, webcam.width, webcam.height)) << webcam.token;
    EXPECT_EQ(kind->formats, webcam.formats) << webcam.token;
  }
  // The first size is the one a consumer gets without asking.
  EXPECT_EQ(virtualcam_kind_find("camera")->sizes[0].width, 640);
}

TEST(virtualcam_kinds, many_formats_are_distinct_sizes_with_640x480_last) {
  const VirtualcamKind* kind = virtualcam_kind_find("manyformats");
  // That is 1152 sizes and 640x480, 1153 in all. Asserting it first also keeps n_sizes - 1 below
  // from wrapping round at zero.
  ASSERT_EQ(kind->n_sizes, 48u * 24u + 1u);
  // A set drops duplicates, so its size equals n_sizes only if no width and height pair repeats;
  // one repeat would leave 1152.
  std::set<std::pair<int, int>> sizes;
  for (std::size_t i = 0; i < kind->n_sizes; i++) sizes.insert({kind->sizes[i].width, kind->sizes[i].height});
  EXPECT_EQ(sizes.size(), kind->n_sizes);
  EXPECT_EQ(kind->sizes[kind->n_sizes - 1].width, 640);
  EXPECT_EQ(kind->sizes[kind->n_sizes - 1].height, 480);
}

TEST(virtualcam_kinds, long_name_is_150_printable_ascii_bytes) {
  const char* name = virtualcam_kind_find("longname")->display_name;
  ASSERT_EQ(std::strlen(name), 150u);
  // Accepts 0x20 to 0x7e. A byte of 0x80 or more fails either way: it is negative where char is
  // signed, and too large where it is not. The message gives the offset of the failing byte.
  for (const char* p = name; *p != '\0'; p++) EXPECT_TRUE(*p >= 0x20 && *p < 0x7f) << p - name;
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(std::string(name).rfind("Virtual Camera", 0), 0u);
}

}  // namespace
