// ReleaseMediaType: frees what a media type record owns, leaves the record.
#include "capture/media_type.h"

#include <gmock/gmock.h>

#include "tests/unit/fake_capture_filter.h"
#include "tests/unit/fixtures.h"

namespace {

using media_type = PlatformTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a record that owns what it points to; the caller has to hand it to ReleaseMediaType. The
// stated format size is set apart from the block, so the two can disagree. The sample size is that
// of a YUY2 picture at two bytes a pixel: 640 * 480 * 2 = 614400.
AM_MEDIA_TYPE Record(bool with_block, ULONG format_bytes, bool with_interface) {
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_YUY2;
  type.formattype = FORMAT_VideoInfo;
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 614400;
  type.cbFormat = format_bytes;
  if (with_block) type.pbFormat = NewVideoInfoBlock(640, 480, sizeof(VIDEOINFOHEADER));
  if (with_interface) type.pUnk = new FakeTypeInterface("record interface");
  return type;
}

// Repeats the values Record writes, so the two must change together.
void ExpectOtherFieldsKept(const AM_MEDIA_TYPE& type) {
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
  EXPECT_EQ(type.bFixedSizeSamples, TRUE);
  EXPECT_EQ(type.lSampleSize, 614400u);
}

// The format size drops to 0 only when a block was freed; without a block it keeps its value, as
// the 12 in the last row does.
TEST_F(media_type, frees_the_block_and_releases_the_interface) {
  const struct {
    const char* name;
    bool with_block;
    ULONG format_bytes;
    bool with_interface;
    ULONG format_bytes_after;
  } cases[] = {
      {"block and interface", true, sizeof(VIDEOINFOHEADER), true, 0},
      {"block only", true, sizeof(VIDEOINFOHEADER), false, 0},
      {"block whose size says 0 is freed all the same", true, 0, false, 0},
      {"interface only: the size is left as it was", false, sizeof(VIDEOINFOHEADER), true,
       sizeof(VIDEOINFOHEADER)},
      {"nothing owned: nothing changes", false, 12, false, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.ClearLog();
    AM_MEDIA_TYPE type = Record(c.with_block, c.format_bytes, c.with_interface);
    ReleaseMediaType(&type);
    EXPECT_EQ(type.pbFormat, nullptr);
    EXPECT_EQ(type.pUnk, nullptr);
    EXPECT_EQ(type.cbFormat, c.format_bytes_after);
    ExpectOtherFieldsKept(type);
    // Only the interface leaves a log entry; freeing the block leaves none, so the rows without an
    // interface expect an empty log.
    if (c.with_interface) {
      EXPECT_THAT(platform.Log(), ElementsAre("Release(record interface)"));
    } else {
      EXPECT_THAT(platform.Log(), IsEmpty());
    }
  }
}

TEST_F(media_type, second_release_changes_nothing) {
  AM_MEDIA_TYPE type = Record(true, sizeof(VIDEOINFOHEADER), true);
  ReleaseMediaType(&type);
  type.cbFormat = 7;  // what the record says now is left alone, with no block to free
  ReleaseMediaType(&type);
  EXPECT_EQ(type.cbFormat, 7u);
  EXPECT_EQ(type.pbFormat, nullptr);
  EXPECT_EQ(type.pUnk, nullptr);
  ExpectOtherFieldsKept(type);
  // One entry after two calls: the first call cleared the pointer, so the second had nothing to
  // release twice.
  EXPECT_THAT(platform.Log(), ElementsAre("Release(record interface)"));
}

}  // namespace
