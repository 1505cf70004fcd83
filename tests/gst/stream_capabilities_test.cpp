// The GStreamer backend's stream configuration: a device's caps expanded into
// capabilities, the media types and configuration structures made from them,
// and the choice that SetFormat makes among them.
#include "backends/gstreamer/devices/stream_capabilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/devices/video_media_type.h"

namespace {

using gst_media::ExpandCapabilities;
using gst_media::StreamCapability;

// Packs four characters into a DWORD with the first in the lowest byte, so "YUY2" becomes
// 0x32595559. The array reference admits only literals of exactly four characters, which is why a
// shorter code such as "Y16 " is written with its trailing space.
constexpr DWORD Fourcc(const char (&code)[5]) {
  return static_cast<DWORD>(code[0]) | static_cast<DWORD>(code[1]) << 8 | static_cast<DWORD>(code[2]) << 16 |
         static_cast<DWORD>(code[3]) << 24;
}

// Subtypes made from a FOURCC differ only in Data1, so replacing Data1 of the YUY2 GUID yields the
// subtype of any other code, including those that have no named constant.
GUID FourccSubtype(const char (&code)[5]) {
  GUID subtype = MEDIASUBTYPE_YUY2;
  subtype.Data1 = Fourcc(code);
  return subtype;
}

// One capability as a row expects it. The interval is in units of 100 ns, 10000000 divided by the
// rate and rounded: 15/1 gives 666667 and 30000/1001 gives 333667. It is 0 when the caps give no
// rate.
struct Expected {
  GUID subtype;
  int width;
  int height;
  REFERENCE_TIME interval;
  WORD bits;
  DWORD compression;
  DWORD image_bytes;
  // The fixed caps: their media type, and the format and rate where they
  // have them (null otherwise).
  const char* media;
  // Null for encoded media, whose fixed caps carry no format field.
  const char* format;
  const char* rate;
};

// Fixed caps as GStreamer writes them: width and height, then the format and
// the rate where there are.
std::string FixedCapsText(const Expected& want) {
  // The text is compared as a whole with what GStreamer prints, so the field order, the spaces and
  // the type names in brackets all matter here.
  std::string text = std::string(want.media) + ", width=(int)" + std::to_string(want.width) +
                     ", height=(int)" + std::to_string(want.height);
  if (want.format != nullptr) text += std::string(", format=(string)") + want.format;
  if (want.rate != nullptr) text += std::string(", framerate=(fraction)") + want.rate;
  return text;
}

// One row of the expansion table: the caps a device offers and the capabilities they must give, in
// that order. An empty list means that nothing in the caps is usable.
struct ExpansionCase {
  const char* what;
  const char* device_caps;
  std::vector<Expected> expected;
};

// gst_caps_to_string returns a newly allocated string that the caller owns, so it is copied into
// the result before g_free releases it.
std::string CapsText(const StreamCapability& capability) {
  gchar* text = gst_caps_to_string(capability.caps.get());
  std::string result(text);
  g_free(text);
  return result;
}

// Parses the caps text, expands it and gives back the caps. Malformed text parses to null, which
// is recorded as a failure. The check is an EXPECT because an ASSERT cannot be used in a function
// that returns a value.
std::vector<StreamCapability> Expand(const char* caps_text) {
  GstCaps* caps = gst_caps_from_string(caps_text);
  EXPECT_NE(caps, nullptr) << caps_text;
  std::vector<StreamCapability> capabilities = ExpandCapabilities(caps);
  // The tests read each capability's own caps after this unref, so a capability must hold a
  // reference of its own and not lean on the caller's.
  if (caps != nullptr) gst_caps_unref(caps);
  return capabilities;
}

class gst : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, because GStreamer has to be initialised before
  // caps can be parsed.
  static void SetUpTestSuite() { gst_media::EnsureGstreamer(); }
};

// Walks the table in order: position i of the result is compared with position i of the row, so a
// change in the order of formats, sizes or rates fails as surely as a wrong value.
TEST_F(gst, capabilities_one_per_format_size_and_rate) {
  // Subtypes with a named constant are checked against that constant and the others against
  // FourccSubtype.
  const GUID I420 = MEDIASUBTYPE_I420, NV12 = MEDIASUBTYPE_NV12, YUY2 = MEDIASUBTYPE_YUY2;
  // The two RGB subtypes are not built from a FOURCC, and their rows expect compression 0, which
  // is BI_RGB.
  const GUID MJPG = MEDIASUBTYPE_MJPG, RGB24 = MEDIASUBTYPE_RGB24, RGB32 = MEDIASUBTYPE_RGB32;
  // Image bytes are the padded row times the height: a BGR row of 641 pixels is 1923 bytes, padded
  // to 1924, and a Bayer row of 322 is padded to 324, so two rows take 648. I420 at 640x480 takes
  // 12 bits a pixel, 460800 bytes. Encoded formats are sized as 24-bit pictures: 1280x720 gives
  // 2764800. For open-ended rates, a range from 0/1 gives 60/1, but one that starts at 3000/1
  // gives 3000/1, since 60 lies outside it. A width step of 320 drops 352x288, because 352 is no
  // multiple of 320.
  const std::vector<ExpansionCase> cases = {
      {"YUY2 at one size and rate",
       "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1",
       {{YUY2, 640, 480, 333333, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", "30/1"}}},
      {"BGR is RGB24, BGRx is RGB32, both uncompressed",
       "video/x-raw,format={BGR,BGRx},width=320,height=240,framerate=15/1",
       {{RGB24, 320, 240, 666667, 24, 0, 230400, "video/x-raw", "BGR", "15/1"},
        {RGB32, 320, 240, 666667, 32, 0, 307200, "video/x-raw", "BGRx", "15/1"}}},
      {"planar formats and other FOURCCs",
       "video/x-raw,format={I420,NV12,UYVY},width=640,height=480,framerate=30/1",
       {{I420, 640, 480, 333333, 12, Fourcc("I420"), 460800, "video/x-raw", "I420", "30/1"},
        {NV12, 640, 480, 333333, 12, Fourcc("NV12"), 460800, "video/x-raw", "NV12", "30/1"},
        {FourccSubtype("UYVY"), 640, 480, 333333, 16, Fourcc("UYVY"), 614400, "video/x-raw", "UYVY",
         "30/1"}}},
      {"raw formats without a GStreamer FOURCC: the V4L2 or DirectShow code, else G and the format's number",
       "video/x-raw,format={GRAY8,RGB,GRAY16_LE,RGB16,RGBA},width=320,height=240,framerate=30/1",
       {{FourccSubtype("Y800"), 320, 240, 333333, 8, Fourcc("Y800"), 76800, "video/x-raw", "GRAY8", "30/1"},
        {FourccSubtype("RGB3"), 320, 240, 333333, 24, Fourcc("RGB3"), 230400, "video/x-raw", "RGB", "30/1"},
        {FourccSubtype("Y16 "), 320, 240, 333333, 16, Fourcc("Y16 "), 153600, "video/x-raw", "GRAY16_LE",
         "30/1"},
        {FourccSubtype("RGBP"), 320, 240, 333333, 16, Fourcc("RGBP"), 153600, "video/x-raw", "RGB16", "30/1"},
        {FourccSubtype("G011"), 320, 240, 333333, 32, Fourcc("G011"), 307200, "video/x-raw", "RGBA",
         "30/1"}}},
      {"8-bit Bayer as V4L2 names it, one byte a pixel, rows padded to 4 bytes",
       "video/x-bayer,format={bggr,gbrg,grbg,rggb,bggr16le},width=322,height=2,framerate=30/1",
       {{FourccSubtype("BA81"), 322, 2, 333333, 8, Fourcc("BA81"), 648, "video/x-bayer", "bggr", "30/1"},
        {FourccSubtype("GBRG"), 322, 2, 333333, 8, Fourcc("GBRG"), 648, "video/x-bayer", "gbrg", "30/1"},
        {FourccSubtype("GRBG"), 322, 2, 333333, 8, Fourcc("GRBG"), 648, "video/x-bayer", "grbg", "30/1"},
        {FourccSubtype("RGGB"), 322, 2, 333333, 8, Fourcc("RGGB"), 648, "video/x-bayer", "rggb", "30/1"}}},
      {"H.264, HEVC, VP8 and VP9 by their FOURCCs",
       "video/x-h264,stream-format=byte-stream,alignment=au,width=640,height=480,framerate=30/1;"
       "video/x-h265,width=640,height=480,framerate=30/1;video/x-vp8,width=640,height=480,framerate=30/1;"
       "video/x-vp9,width=640,height=480,framerate=30/1",
       {{FourccSubtype("H264"), 640, 480, 333333, 24, Fourcc("H264"), 921600, "video/x-h264", nullptr,
         "30/1"},
        {FourccSubtype("HEVC"), 640, 480, 333333, 24, Fourcc("HEVC"), 921600, "video/x-h265", nullptr,
         "30/1"},
        {FourccSubtype("VP80"), 640, 480, 333333, 24, Fourcc("VP80"), 921600, "video/x-vp8", nullptr, "30/1"},
        {FourccSubtype("VP90"), 640, 480, 333333, 24, Fourcc("VP90"), 921600, "video/x-vp9", nullptr,
         "30/1"}}},
      {"MJPEG",
       "image/jpeg,width=1280,height=720,framerate=15/2",
       {{MJPG, 1280, 720, 1333333, 24, Fourcc("MJPG"), 2764800, "image/jpeg", nullptr, "15/2"}}},
      {"odd width: RGB24 rows padded to 4 bytes",
       "video/x-raw,format=BGR,width=641,height=3,framerate=30/1",
       {{RGB24, 641, 3, 333333, 24, 0, 1924 * 3, "video/x-raw", "BGR", "30/1"}}},
      {"a range of rates gives its highest; a list gives each, highest first",
       "video/x-raw,format=YUY2,width=160,height=120,framerate=[1/1,60/1];"
       "video/x-raw,format=YUY2,width=176,height=144,framerate={10/1,30/1}",
       {{YUY2, 160, 120, 166667, 16, Fourcc("YUY2"), 38400, "video/x-raw", "YUY2", "60/1"},
        {YUY2, 176, 144, 333333, 16, Fourcc("YUY2"), 50688, "video/x-raw", "YUY2", "30/1"},
        {YUY2, 176, 144, 1000000, 16, Fourcc("YUY2"), 50688, "video/x-raw", "YUY2", "10/1"}}},
      {"a range up to no rate at all (a driver that does not say) gives the fastest camera rate in it",
       "video/x-raw,format=YUY2,width=160,height=120,framerate=[0/1,2147483647/1];"
       "video/x-raw,format=YUY2,width=176,height=144,framerate=[1/1,2147483647/1];"
       "video/x-raw,format=YUY2,width=320,height=240,framerate=[1/2,1000/1];"
       "video/x-raw,format=YUY2,width=640,height=360,framerate=[3000/1,2147483647/1]",
       {{YUY2, 160, 120, 166667, 16, Fourcc("YUY2"), 38400, "video/x-raw", "YUY2", "60/1"},
        {YUY2, 176, 144, 166667, 16, Fourcc("YUY2"), 50688, "video/x-raw", "YUY2", "60/1"},
        {YUY2, 320, 240, 10000, 16, Fourcc("YUY2"), 153600, "video/x-raw", "YUY2", "1000/1"},
        {YUY2, 640, 360, 3333, 16, Fourcc("YUY2"), 460800, "video/x-raw", "YUY2", "3000/1"}}},
      {"rates listed slowest first, as V4L2 devices list them, come highest first for each size",
       "video/x-raw,format=YUY2,width=640,height=480,framerate={1/1,30000/1001,[5/1,15/2],30/1};"
       "video/x-raw,format=YUY2,width=320,height=240,framerate={5/1,25/1}",
       {{YUY2, 640, 480, 333333, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", "30/1"},
        {YUY2, 640, 480, 333667, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", "30000/1001"},
        {YUY2, 640, 480, 1333333, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", "15/2"},
        {YUY2, 640, 480, 10000000, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", "1/1"},
        {YUY2, 320, 240, 400000, 16, Fourcc("YUY2"), 153600, "video/x-raw", "YUY2", "25/1"},
        {YUY2, 320, 240, 2000000, 16, Fourcc("YUY2"), 153600, "video/x-raw", "YUY2", "5/1"}}},
      {"no rate given: no interval, and the caps leave it to the device",
       "video/x-raw,format=YUY2,width=640,height=480",
       {{YUY2, 640, 480, 0, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", nullptr}}},
      {"a range of sizes gives the common sizes in it, largest first",
       "video/x-raw,format=YUY2,width=[300,700],height=[200,500],framerate=30/1",
       {{YUY2, 640, 480, 333333, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", "30/1"},
        {YUY2, 640, 360, 333333, 16, Fourcc("YUY2"), 460800, "video/x-raw", "YUY2", "30/1"},
        {YUY2, 352, 288, 333333, 16, Fourcc("YUY2"), 202752, "video/x-raw", "YUY2", "30/1"},
        {YUY2, 320, 240, 333333, 16, Fourcc("YUY2"), 153600, "video/x-raw", "YUY2", "30/1"}}},
      {"a stepped range admits only the multiples of its step",
       "video/x-raw,format=YUY2,width=[320,960,320],height=[200,500],framerate=30/1",
       {{YUY2, 640, 480, 333333, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", "30/1"},
        {YUY2, 640, 360, 333333, 16, Fourcc("YUY2"), 460800, "video/x-raw", "YUY2", "30/1"},
        {YUY2, 320, 240, 333333, 16, Fourcc("YUY2"), 153600, "video/x-raw", "YUY2", "30/1"}}},
      {"the largest size of a stepped range is a multiple of its step",
       "video/x-raw,format=YUY2,width=[100,150,25],height=[10,30,10],framerate=30/1",
       {{YUY2, 150, 30, 333333, 16, Fourcc("YUY2"), 9000, "video/x-raw", "YUY2", "30/1"}}},
      {"a range without a common size gives its largest size",
       "video/x-raw,format=YUY2,width=[100,150],height=[90,110],framerate=30/1",
       {{YUY2, 150, 110, 333333, 16, Fourcc("YUY2"), 33000, "video/x-raw", "YUY2", "30/1"}}},
      {"a fixed width with a range of heights",
       "video/x-raw,format=YUY2,width=640,height=[1,1000],framerate=30/1",
       {{YUY2, 640, 480, 333333, 16, Fourcc("YUY2"), 614400, "video/x-raw", "YUY2", "30/1"},
        {YUY2, 640, 360, 333333, 16, Fourcc("YUY2"), 460800, "video/x-raw", "YUY2", "30/1"}}},
      {"structures in their order",
       "video/x-raw,format=I420,width=320,height=240,framerate=30/1;"
       "image/jpeg,width=640,height=480,framerate=30/1",
       {{I420, 320, 240, 333333, 12, Fourcc("I420"), 115200, "video/x-raw", "I420", "30/1"},
        {MJPG, 640, 480, 333333, 24, Fourcc("MJPG"), 921600, "image/jpeg", nullptr, "30/1"}}},
      {"what cannot become a capability is left out",
       "video/x-theora,width=640,height=480,framerate=30/1;"
       "video/x-raw,width=640,height=480,framerate=30/1;"
       "video/x-raw,format=encoded,width=640,height=480,framerate=30/1;"
       "video/x-bayer,format=bggr16le,width=640,height=480,framerate=30/1;"
       "video/x-raw(memory:DMABuf),format=YUY2,width=640,height=480,framerate=30/1;"
       "video/x-raw,format=YUY2,width=20000,height=480,framerate=30/1;"
       "video/x-raw,format=YUY2,width=0,height=480,framerate=30/1;"
       "video/x-raw,format=NOTAFORMAT,width=640,height=480,framerate=30/1",
       {}},
  };
  for (const ExpansionCase& test : cases) {
    // Names the row in the message of any check that fails below, since all rows share the same
    // lines.
    SCOPED_TRACE(test.what);
    const std::vector<StreamCapability> capabilities = Expand(test.device_caps);
    // Has to be an ASSERT: the loop indexes the expected list by the position in the result, and a
    // longer result would read past its end.
    ASSERT_EQ(capabilities.size(), test.expected.size());
    for (std::size_t i = 0; i < capabilities.size(); ++i) {
      SCOPED_TRACE("capability " + std::to_string(i));
      const StreamCapability& got = capabilities[i];
      const Expected& want = test.expected[i];
      EXPECT_TRUE(got.subtype == want.subtype);
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.height, want.height);
      EXPECT_EQ(got.frame_interval, want.interval);
      EXPECT_EQ(got.bit_count, want.bits);
      EXPECT_EQ(got.compression, want.compression);
      EXPECT_EQ(got.image_bytes, want.image_bytes);
      const std::string media = want.media;
      // Raw and Bayer frames count as uncompressed, and all other media types in the table as
      // compressed.
      EXPECT_EQ(got.compressed, media != "video/x-raw" && media != "video/x-bayer");
      // Temporal means that a frame may depend on others. Each Motion JPEG frame is a picture by
      // itself, so MJPG is compressed but not temporal, while H.264, HEVC, VP8 and VP9 are both.
      EXPECT_EQ(got.temporal, got.compressed && got.subtype != MEDIASUBTYPE_MJPG);
      // An exact match also proves that nothing else is carried over: the H.264 row offers
      // stream-format and alignment, and neither appears in the expected text.
      EXPECT_EQ(CapsText(got), FixedCapsText(want));
      // Fixed caps have a single value in each field, with no list or range left to negotiate.
      EXPECT_TRUE(gst_caps_is_fixed(got.caps.get()));
    }
  }
}

// Null, ANY and EMPTY each give an empty result and not a failure. ANY and EMPTY parse to valid
// caps, so they pass the null check in Expand and show that caps without structures yield nothing.
TEST_F(gst, capabilities_none_from_any_or_empty_caps) {
  EXPECT_TRUE(ExpandCapabilities(nullptr).empty());
  EXPECT_TRUE(Expand("ANY").empty());
  EXPECT_TRUE(Expand("EMPTY").empty());
}

// With two formats, each structure stands for 128000 combinations, and the two together for
// 256000. The expansion must stop at its limit instead of listing them all.
TEST_F(gst, capabilities_bounded_however_long_the_lists) {
  // 40 widths x 40 heights x 40 rates in one structure, twice over.
  std::string widths, heights, rates;
  // Builds widths 16 to 640 in steps of 16, heights 8 to 320 in steps of 8, and rates 1/1 to 40/1.
  for (int i = 1; i <= 40; ++i) {
    // The comma goes before every entry but the first, so that the lists have no empty entry when
    // parsed.
    if (i > 1) {
      widths += ',';
      heights += ',';
      rates += ',';
    }
    widths += std::to_string(16 * i);
    heights += std::to_string(8 * i);
    rates += std::to_string(i) + "/1";
  }
  const std::string one = "video/x-raw,format={YUY2,I420},width={" + widths + "},height={" + heights +
                          "},framerate={" + rates + "}";
  // The joined string is a temporary that lives until the end of this statement, so the pointer
  // stays valid for the whole call.
  const std::vector<StreamCapability> capabilities = Expand((one + ";" + one).c_str());
  // Equality, not an upper bound: the result must be filled to the limit, so an expansion that
  // gave up early would fail too.
  EXPECT_EQ(capabilities.size(), gst_media::kMaxCapabilities);
}

// For tests that need a single capability. The caps passed in must expand to exactly one, and
// front() below needs at least one to be there.
StreamCapability Capability(const char* caps) {
  std::vector<StreamCapability> capabilities = Expand(caps);
  EXPECT_EQ(capabilities.size(), 1u);
  // front() is an lvalue inside a local vector, so without the move the return would ask for a
  // copy.
  return std::move(capabilities.front());
}

// Copies the header out of the format block, so the result stays usable after the block is freed.
// The block must be there and hold at least a whole VIDEOINFOHEADER, which callers check through
// cbFormat first.
VIDEOINFOHEADER InfoOf(const AM_MEDIA_TYPE& type) {
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof info);
  return info;
}

// Frees a media type whose record and format block are both on the COM task heap. The block goes
// first because its pointer is read from the record. pUnk is not released here, and the test that
// uses this checks that it is null.
void FreeWhole(AM_MEDIA_TYPE* type) {
  CoTaskMemFree(type->pbFormat);
  CoTaskMemFree(type);
}

// Builds a media type from each capability and compares it both with literals in the table and
// with the capability's own fields.
TEST_F(gst, capabilities_media_type_describes_the_capability) {
  struct Case {
    const char* caps;
    GUID subtype;
    // Uncompressed frames all have the same size, so lSampleSize holds it. For compressed media
    // the flag is false and the size is 0.
    bool fixed_size;
    ULONG sample_size;
    DWORD bit_rate;
    bool temporal;
  };
  // The bit rate is the image's bits times 10000000 over the interval. YUY2 at 640x480 has 4915200
  // bits, and over 333333 units that gives 147456147, slightly above the 147456000 of an exact 30
  // a second. Without a rate the interval is 0 and so is the bit rate.
  const Case cases[] = {
      // Bits a second from the frame interval in 100 ns: 30 frames are 333333 units each.
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", MEDIASUBTYPE_YUY2, true, 614400,
       147456147, false},
      {"image/jpeg,width=640,height=480,framerate=30/1", MEDIASUBTYPE_MJPG, false, 0, 221184221, false},
      {"video/x-raw,format=BGR,width=641,height=3", MEDIASUBTYPE_RGB24, true, 5772, 0, false},
      {"video/x-h264,width=640,height=480,framerate=30/1", FourccSubtype("H264"), false, 0, 221184221, true},
      {"video/x-bayer,format=rggb,width=640,height=480", FourccSubtype("RGGB"), true, 307200, 0, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.caps);
    const StreamCapability capability = Capability(test.caps);
    AM_MEDIA_TYPE* type = gst_media::NewMediaType(capability);
    // The checks below read through this pointer, so a null has to end the test here.
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type->subtype == test.subtype);
    EXPECT_TRUE(type->formattype == FORMAT_VideoInfo);
    // BOOL is an integer type, so comparing it with FALSE turns it into the bool that the table
    // holds.
    EXPECT_EQ(type->bFixedSizeSamples != FALSE, test.fixed_size);
    EXPECT_EQ(type->bTemporalCompression != FALSE, test.temporal);
    EXPECT_EQ(type->lSampleSize, test.sample_size);
    // Nothing but the format block hangs off the record, which is why FreeWhole is enough to
    // release it.
    EXPECT_EQ(type->pUnk, nullptr);
    // 88 is the whole VIDEOINFOHEADER: two rectangles of 16 bytes, two DWORDs, an 8-byte frame
    // time and the 40-byte bitmap header. InfoOf copies that many bytes, so the size is settled
    // before it is called.
    ASSERT_EQ(type->cbFormat, 88u);
    ASSERT_NE(type->pbFormat, nullptr);
    const VIDEOINFOHEADER info = InfoOf(*type);
    EXPECT_EQ(info.AvgTimePerFrame, capability.frame_interval);
    EXPECT_EQ(info.dwBitRate, test.bit_rate);
    EXPECT_EQ(info.bmiHeader.biSize, 40u);
    EXPECT_EQ(info.bmiHeader.biWidth, capability.width);
    EXPECT_EQ(info.bmiHeader.biHeight, capability.height);  // positive: bottom-up
    EXPECT_EQ(info.bmiHeader.biPlanes, 1);
    EXPECT_EQ(info.bmiHeader.biBitCount, capability.bit_count);
    // The FOURCC for YUY2, MJPG, H264 and RGGB, and 0 for the RGB24 row.
    EXPECT_EQ(info.bmiHeader.biCompression, capability.compression);
    // Set for compressed media too: the MJPEG row has 921600 here although its lSampleSize is 0.
    EXPECT_EQ(info.bmiHeader.biSizeImage, capability.image_bytes);
    // NewMediaType hands over both allocations, so each round frees the record as well as the
    // block.
    FreeWhole(type);
  }
}

// A capability has one size and one rate, so each minimum in the structure must equal its maximum.
TEST_F(gst, capabilities_configuration_structure_filled) {
  const StreamCapability capability =
      Capability("video/x-raw,format=YUY2,width=320,height=240,framerate=15/1");
  VIDEO_STREAM_CONFIG_CAPS caps;
  // Fills the structure with a nonzero pattern first, so a field that FillConfigCaps leaves
  // unwritten cannot pass for 0 by luck.
  std::memset(&caps, 0xA5, sizeof caps);
  gst_media::FillConfigCaps(capability, &caps);
  EXPECT_TRUE(caps.guid == FORMAT_VideoInfo);
  EXPECT_EQ(caps.VideoStandard, 0u);
  // All five sizes are the capability's own, which tells a caller that neither cropping nor
  // scaling is on offer.
  for (const SIZE& size :
       {caps.InputSize, caps.MinCroppingSize, caps.MaxCroppingSize, caps.MinOutputSize, caps.MaxOutputSize}) {
    EXPECT_EQ(size.cx, 320);
    EXPECT_EQ(size.cy, 240);
  }
  EXPECT_EQ(caps.OutputGranularityX, 1);
  EXPECT_EQ(caps.OutputGranularityY, 1);
  EXPECT_EQ(caps.StretchTapsX, 0);
  EXPECT_EQ(caps.ShrinkTapsY, 0);
  // 15 frames a second is 10000000 / 15, rounded up to 666667.
  EXPECT_EQ(caps.MinFrameInterval, 666667);
  EXPECT_EQ(caps.MaxFrameInterval, 666667);
  // The 1228800 bits of a frame times 10000000 over 666667 is 18431990.78, and the fraction is
  // dropped. That is 10 below the exact 18432000.
  EXPECT_EQ(caps.MinBitsPerSecond, 320 * 240 * 16 * 15 - 10);  // 15 frames at 666667 x 100 ns
  EXPECT_EQ(caps.MaxBitsPerSecond, caps.MinBitsPerSecond);
}

// FindCapability returns an index into the list, or -1 when nothing matches. The list here is YUY2
// 640x480 at 30 and at 15, then I420 640x480, then YUY2 320x240, as indices 0 to 3.
TEST_F(gst, capabilities_set_format_finds_the_one_asked) {
  const std::vector<StreamCapability> capabilities = Expand(
      "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1};"
      "video/x-raw,format=I420,width=640,height=480,framerate=30/1;"
      "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1");
  // The expected indices below mean something only if the list has exactly these four entries.
  ASSERT_EQ(capabilities.size(), 4u);

  struct Case {
    const char* what;
    GUID formattype;
    ULONG block_bytes;  // as the record claims; the block itself is always whole
    // False leaves pbFormat null while cbFormat still claims 88 bytes, so the claimed size alone
    // must not be relied on.
    bool block;
    GUID subtype;
    LONG width;
    LONG height;
    // 0 asks for no particular rate and takes the first entry that fits, here the faster one. Any
    // other value has to match an offered interval: 400000 lies between 333333 and 666667 and
    // finds nothing.
    REFERENCE_TIME interval;
    int expected;
  };
  const Case cases[] = {
      {"exact", FORMAT_VideoInfo, 88, true, MEDIASUBTYPE_YUY2, 640, 480, 333333, 0},
      {"the second rate", FORMAT_VideoInfo, 88, true, MEDIASUBTYPE_YUY2, 640, 480, 666667, 1},
      {"no rate: the first of that format and size", FORMAT_VideoInfo, 88, true, MEDIASUBTYPE_YUY2, 640, 480,
       0, 0},
      {"another subtype", FORMAT_VideoInfo, 88, true, MEDIASUBTYPE_I420, 640, 480, 0, 2},
      {"another size", FORMAT_VideoInfo, 88, true, MEDIASUBTYPE_YUY2, 320, 240, 333333, 3},
      {"a rate not offered", FORMAT_VideoInfo, 88, true, MEDIASUBTYPE_YUY2, 640, 480, 400000, -1},
      {"a size not offered", FORMAT_VideoInfo, 88, true, MEDIASUBTYPE_YUY2, 800, 600, 0, -1},
      {"top-down height", FORMAT_VideoInfo, 88, true, MEDIASUBTYPE_YUY2, 640, -480, 0, -1},
      {"VideoInfo2", FORMAT_VideoInfo2, 88, true, MEDIASUBTYPE_YUY2, 640, 480, 0, -1},
      {"a block shorter than a header", FORMAT_VideoInfo, 87, true, MEDIASUBTYPE_YUY2, 640, 480, 0, -1},
      {"no block", FORMAT_VideoInfo, 88, false, MEDIASUBTYPE_YUY2, 640, 480, 0, -1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Only the size and the interval are filled in. The bit count, compression and image size stay
    // 0 and the rows still match, so the search must not depend on them.
    VIDEOINFOHEADER info{};
    info.bmiHeader.biWidth = test.width;
    info.bmiHeader.biHeight = test.height;
    info.AvgTimePerFrame = test.interval;
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = test.subtype;
    type.formattype = test.formattype;
    type.cbFormat = test.block_bytes;
    // The block is the local header and not task memory, so nothing is freed here and the type
    // must not be used beyond this round.
    type.pbFormat = test.block ? reinterpret_cast<BYTE*>(&info) : nullptr;
    EXPECT_EQ(gst_media::FindCapability(capabilities, type), test.expected);
  }
}

// Covers the RGB24 type built from a bare size and interval, without a capability.
TEST_F(gst, capabilities_connected_type_is_bottom_up_rgb24) {
  struct Case {
    int width;
    int height;
    ULONG bytes;
  };
  // Rows are padded to 4 bytes: 641 pixels make 1923 bytes, padded to 1924, so two rows take 3848.
  // A single pixel takes 4 bytes, not 3.
  for (const Case& test : {Case{640, 480, 921600}, Case{641, 2, 3848}, Case{1, 1, 4}}) {
    SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
    // Left uninitialised on purpose of the check: the function itself has to set the fields that
    // are read below.
    AM_MEDIA_TYPE type;
    ASSERT_EQ(gst_media::FillRgb24MediaType(test.width, test.height, 333333, &type), S_OK);
    EXPECT_TRUE(type.majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type.subtype == MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(type.formattype == FORMAT_VideoInfo);
    EXPECT_EQ(type.lSampleSize, test.bytes);
    // As above, InfoOf copies a whole header, so the size has to hold before it runs.
    ASSERT_EQ(type.cbFormat, 88u);
    const VIDEOINFOHEADER info = InfoOf(type);
    EXPECT_EQ(info.bmiHeader.biWidth, test.width);
    // The height stays positive, which marks the rows of an RGB bitmap as stored bottom-up.
    EXPECT_EQ(info.bmiHeader.biHeight, test.height);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    EXPECT_EQ(info.bmiHeader.biCompression, 0u);
    EXPECT_EQ(info.bmiHeader.biSizeImage, test.bytes);
    EXPECT_EQ(info.AvgTimePerFrame, 333333);
    // Only the block was allocated. The record is a local variable, so FreeWhole would be wrong
    // here.
    CoTaskMemFree(type.pbFormat);
  }
}

}  // namespace
