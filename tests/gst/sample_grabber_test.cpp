// The GStreamer backend's sample grabber: BGRx frames pushed through its
// element, and what GetCurrentBuffer answers for them (the size query, the copy
// as bottom-up 24-bit rows padded to 4 bytes, a buffer too small, no frame yet,
// buffering off, one shot), frames of any other format refused, plus the row
// conversion on its own.
#include "backends/gstreamer/base/gst_headers.h"
// The test harness after the platform's headers (see gst_headers.h).
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/objects/internal_interfaces.h"
#include "backends/gstreamer/pixels/still_copy.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/backend_checks.h"
#include "tests/gst/gst_test_support.h"

namespace {

// The test picture: every pixel's bytes differ with its place and the frame,
// and the fourth byte is one that must never reach the copy.
constexpr std::uint8_t kUnusedByte = 0xEE;

// The sums wrap at 256. The channels use different factors, so swapped channels, a shifted column
// or an unturned row change the values: pixel (2, 1) with seed 1 is blue 28, green 13, red 16.
std::uint8_t Blue(int x, int y, int seed) { return static_cast<std::uint8_t>(x * 7 + y * 13 + seed); }
std::uint8_t Green(int x, int y, int seed) { return static_cast<std::uint8_t>(x * 3 + y * 5 + 2 * seed); }
std::uint8_t Red(int x, int y, int seed) { return static_cast<std::uint8_t>(x + y * 11 + 3 * seed); }

// stride is in bytes and must be at least 4 * width. Bytes beyond the pixels stay 0x55, so a
// conversion that steps by the width instead of the stride reads them as picture and fails the
// comparison.
std::vector<std::uint8_t> BgrxPicture(int width, int height, std::size_t stride, int seed) {
  std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(height), 0x55);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel =
          bytes.data() + static_cast<std::size_t>(y) * stride + 4 * static_cast<std::size_t>(x);
      pixel[0] = Blue(x, y, seed);
      pixel[1] = Green(x, y, seed);
      pixel[2] = Red(x, y, seed);
      pixel[3] = kUnusedByte;
    }
  }
  return bytes;
}

// Checks a copy: row r is picture row height - 1 - r, pixels blue, green, red,
// each row's padding zero.
void ExpectBottomUpBgr(const std::uint8_t* copy, int width, int height, int seed) {
  // Rounds up to a multiple of 4: width 5 gives 15 bytes and a row of 16, width 3 gives 9 and a
  // row of 12, width 4 stays at 12. It is worked out here rather than taken from BgrRowBytes, so
  // an error there cannot hide itself.
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  for (int r = 0; r < height; ++r) {
    const int y = height - 1 - r;
    const std::uint8_t* row = copy + static_cast<std::size_t>(r) * row_bytes;
    for (int x = 0; x < width; ++x) {
      // A failed ASSERT leaves only this helper. The calling test goes on, but is still reported
      // as failed.
      ASSERT_EQ(row[3 * x], Blue(x, y, seed)) << "x " << x << " row " << r;
      ASSERT_EQ(row[3 * x + 1], Green(x, y, seed)) << "x " << x << " row " << r;
      ASSERT_EQ(row[3 * x + 2], Red(x, y, seed)) << "x " << x << " row " << r;
    }
    for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < row_bytes; ++pad) {
      ASSERT_EQ(row[pad], 0) << "padding of row " << r;
    }
  }
}

// Width and height in pixels.
struct Size {
  int width;
  int height;
};

// Odd widths give every padding length (0 to 3 bytes) and every tail of the
// copy's loops (32, 16, then 4 pixels at a time, then one: 21 = 16 + 4 + 1,
// 53 = 32 + 16 + 4 + 1); 640 x 480 is the viewer's own size.
constexpr Size kSizes[] = {{1, 1},  {2, 3},  {3, 2},  {4, 1},  {5, 5},  {6, 2},   {7, 3},    {9, 4},
                           {16, 2}, {21, 3}, {32, 2}, {35, 2}, {53, 3}, {641, 3}, {640, 480}};

// Gives each test a new grabber whose element sits in a harness that acts as both the source
// before it and the sink after it. Tests drive the stream side with Push and the COM side through
// grabber_, and read results back with SizeQuery and Copy.
class gst_grabber_fixture : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The home folder must be set first, because starting
  // GStreamer already uses the cache path.
  static void SetUpTestSuite() {
    gst_test::UsePrivateHome();
    gst_media::EnsureGstreamer();
  }

  // Asks one filter object for two more interfaces: ISampleGrabber, which the tests call, and the
  // backend's own one, needed only here to reach the GStreamer element. The latter is released
  // when SetUp returns.
  void SetUp() override {
    filter_ = gst_test::Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
    ASSERT_TRUE(filter_);
    ASSERT_EQ(filter_->QueryInterface(IID_ISampleGrabber, grabber_.PutVoid()), S_OK);
    ComPtr<gst_media::IGstGrabberFilter> ours;
    ASSERT_EQ(filter_->QueryInterface(gst_media::IID_IGstGrabberFilter, ours.PutVoid()), S_OK);
    harness_ = gst_harness_new_with_element(ours->Element(), "sink", "src");
    ASSERT_NE(harness_, nullptr);
  }

  // The harness goes first, so that no stream is attached when the interfaces are released. The
  // count is read only after both pointers are reset, so a COM reference leaked by a test shows up
  // here as a failure of that test.
  void TearDown() override {
    if (harness_ != nullptr) gst_harness_teardown(harness_);
    grabber_.Reset();
    filter_.Reset();
    EXPECT_EQ(LiveComObjects(), 0);
  }

  // Pushes one BGRx frame through the grabber (synchronously).
  void Push(int width, int height, int seed) {
    // Caps are sent only when the size differs from the last one, so repeated frames of one size
    // arrive without a new negotiation. The first Push of a test sends them because the stored
    // size starts at 0 x 0.
    if (width != caps_width_ || height != caps_height_) {
      const std::string caps = "video/x-raw,format=BGRx,width=" + std::to_string(width) +
                               ",height=" + std::to_string(height) + ",framerate=30/1";
      gst_harness_set_src_caps_str(harness_, caps.c_str());
      caps_width_ = width;
      caps_height_ = height;
    }
    const std::vector<std::uint8_t> picture =
        BgrxPicture(width, height, 4 * static_cast<std::size_t>(width), seed);
    // The buffer gets its own copy of the picture, and the push takes over the buffer, so nothing
    // is left to free here.
    GstBuffer* buffer = gst_buffer_new_memdup(picture.data(), picture.size());
    ASSERT_EQ(gst_harness_push(harness_, buffer), GST_FLOW_OK);
  }

  // The size starts at -7, which no frame can have, so a call that reports success without writing
  // the size fails the caller's comparison. For an expected error the returned value carries no
  // meaning.
  LONG SizeQuery(HRESULT expected = S_OK) {
    LONG size = -7;
    EXPECT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), expected);
    return size;
  }

  // Copies into a buffer of capacity bytes followed by guard bytes.
  HRESULT Copy(LONG capacity, std::vector<std::uint8_t>& copy, LONG& size) {
    // size goes in as the capacity and comes back as whatever the grabber wrote to it. The 64
    // extra bytes are not announced to the grabber, so an overrun of up to that length lands in
    // the vector and can be detected.
    copy.assign(static_cast<std::size_t>(capacity) + 64, 0xAB);
    size = capacity;
    return grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(copy.data()));
  }

  // The size query for a frame of width x height (bottom-up rows padded to 4
  // bytes), then a copy into a buffer of exactly that size followed by guard
  // bytes: the copy fills the buffer and writes nothing past it.
  void CopyWholeFrame(int width, int height, std::vector<std::uint8_t>& copy) {
    // For 641 x 3 a row is 1923 bytes padded to 1924, so the whole frame is 5772. The assertions
    // below end only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    const LONG expected = static_cast<LONG>(gst_media::BgrRowBytes(width)) * height;
    ASSERT_EQ(SizeQuery(), expected);
    LONG copied = 0;
    ASSERT_EQ(Copy(expected, copy, copied), S_OK);
    EXPECT_EQ(copied, expected);
    for (std::size_t i = static_cast<std::size_t>(expected); i < copy.size(); ++i) {
      ASSERT_EQ(copy[i], 0xAB) << "wrote past the frame";
    }
  }

  ComPtr<IBaseFilter> filter_;
  ComPtr<ISampleGrabber> grabber_;
  GstHarness* harness_ = nullptr;
  // The size in the caps Push sent last, with 0 for none. A test that sets caps on the harness
  // directly has to put both back to 0, or a later Push of the same size would leave the harness
  // on the wrong format.
  int caps_width_ = 0;
  int caps_height_ = 0;
};

using gst = gst_grabber_fixture;

// Calls the conversion directly, with no frame going through the grabber. The extra stride of 12
// bytes is room for three more pixels of filler per row, which must not reach the copy.
TEST_F(gst, grabber_row_conversion_turns_rows_and_drops_the_fourth_byte) {
  for (const Size& size : kSizes) {
    for (std::size_t extra_stride : {std::size_t{0}, std::size_t{12}}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " stride +" +
                   std::to_string(extra_stride));
      const std::size_t stride = 4 * static_cast<std::size_t>(size.width) + extra_stride;
      const std::vector<std::uint8_t> source = BgrxPicture(size.width, size.height, stride, 1);
      const std::size_t bytes = gst_media::BgrRowBytes(size.width) * static_cast<std::size_t>(size.height);
      std::vector<std::uint8_t> copy(bytes + 16, 0xAB);  // 0xAB: padding is written, guard is not
      gst_media::CopyBgrxToBottomUpBgr(source.data(), stride, size.width, size.height, copy.data());
      ExpectBottomUpBgr(copy.data(), size.width, size.height, 1);
      for (std::size_t i = bytes; i < copy.size(); ++i) ASSERT_EQ(copy[i], 0xAB) << "wrote past the frame";
    }
  }
}

// Buffering is switched on first, so the missing frame is the only reason for the refusal. The
// untouched first byte shows that a refused copy does not begin to write.
TEST_F(gst, grabber_without_a_frame_is_in_the_wrong_state) {
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  SizeQuery(VFW_E_WRONG_STATE);
  std::vector<std::uint8_t> copy;
  LONG size = 0;
  EXPECT_EQ(Copy(1024, copy, size), VFW_E_WRONG_STATE);
  EXPECT_EQ(copy[0], 0xAB);
}

TEST_F(gst, grabber_null_size_is_refused) {
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  // With a frame kept and buffering on, the null size pointer is the only thing left to refuse,
  // both for a query and for a copy.
  Push(4, 4, 0);
  std::uint8_t buffer[64];
  EXPECT_EQ(grabber_->GetCurrentBuffer(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(grabber_->GetCurrentBuffer(nullptr, reinterpret_cast<LONG*>(buffer)), E_POINTER);
}

TEST_F(gst, grabber_size_query_then_copy_gives_bottom_up_padded_rows) {
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    // The width doubles as the seed, so each size also brings a different picture and a frame left
    // over from the previous round would not match.
    Push(size.width, size.height, size.width);
    std::vector<std::uint8_t> copy;
    ASSERT_NO_FATAL_FAILURE(CopyWholeFrame(size.width, size.height, copy));
    ExpectBottomUpBgr(copy.data(), size.width, size.height, size.width);

    // A larger buffer takes the same frame and reports its size.
    const LONG expected = static_cast<LONG>(gst_media::BgrRowBytes(size.width)) * size.height;
    // The capacity is 100 bytes more than needed, and the size that comes back must be the
    // frame's, not the capacity.
    LONG copied = 0;
    ASSERT_EQ(Copy(expected + 100, copy, copied), S_OK);
    EXPECT_EQ(copied, expected);
  }
}

// The grabber sits behind the screen converter, whose picture is BGRx: it
// takes no other format, so a frame in one is refused, none is kept, and BGRx
// frames are taken again after it.
TEST_F(gst, grabber_refuses_frames_in_any_other_format) {
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  for (const char* format : {"I420", "YUY2", "RGBx", "BGR", "xRGB"}) {
    SCOPED_TRACE(format);
    const std::string caps = std::string("video/x-raw,format=") + format + ",width=8,height=4,framerate=30/1";
    gst_harness_set_src_caps_str(harness_, caps.c_str());
    caps_width_ = caps_height_ = 0;
    EXPECT_NE(gst_harness_push(harness_, gst_buffer_new_allocate(nullptr, 8 * 4 * 4, nullptr)), GST_FLOW_OK);
    EXPECT_EQ(gst_harness_buffers_received(harness_), 0u);
    SizeQuery(VFW_E_WRONG_STATE);
  }
  Push(8, 4, 1);
  std::vector<std::uint8_t> copy;
  ASSERT_NO_FATAL_FAILURE(CopyWholeFrame(8, 4, copy));
  ExpectBottomUpBgr(copy.data(), 8, 4, 1);
}

TEST_F(gst, grabber_buffer_too_small_is_out_of_memory_and_untouched) {
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  Push(5, 3, 0);
  const LONG needed = SizeQuery();
  // Five pixels take 15 bytes, padded to 16, and there are three rows, so 48 bytes are needed and
  // the loop tries 0, 1 and 47.
  ASSERT_EQ(needed, 16 * 3);
  for (LONG capacity : {LONG{0}, LONG{1}, needed - 1}) {
    SCOPED_TRACE(capacity);
    std::vector<std::uint8_t> copy;
    LONG size = 0;
    EXPECT_EQ(Copy(capacity, copy, size), E_OUTOFMEMORY);
    for (std::uint8_t byte : copy) ASSERT_EQ(byte, 0xAB);
  }
  // The size is a signed LONG, so a negative one has to count as too small and not turn into a
  // huge capacity when converted to an unsigned type.
  LONG negative = -1;
  std::uint8_t buffer[64];
  EXPECT_EQ(grabber_->GetCurrentBuffer(&negative, reinterpret_cast<LONG*>(buffer)), E_OUTOFMEMORY);
}

TEST_F(gst, grabber_copies_the_newest_frame) {
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  Push(6, 2, 1);
  Push(6, 2, 2);
  // The 6 x 2 frames need 20 * 2 = 40 bytes and this one 12 * 3 = 36, so an outdated frame would
  // show in the size as well as in the pixels.
  Push(3, 3, 3);  // a newer frame of another size
  std::vector<std::uint8_t> copy;
  LONG size = 0;
  ASSERT_EQ(Copy(SizeQuery(), copy, size), S_OK);
  EXPECT_EQ(size, 12 * 3);
  ExpectBottomUpBgr(copy.data(), 3, 3, 3);
}

TEST_F(gst, grabber_keeps_nothing_while_buffering_is_off) {
  Push(4, 2, 0);  // buffering is off until asked for
  SizeQuery(VFW_E_WRONG_STATE);
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  SizeQuery(VFW_E_WRONG_STATE);  // nothing was kept before
  Push(4, 2, 0);
  EXPECT_EQ(SizeQuery(), 12 * 2);
  // Switching buffering off also makes the frame already kept unavailable: the query that
  // succeeded just before now fails.
  ASSERT_EQ(grabber_->SetBufferSamples(FALSE), S_OK);
  SizeQuery(VFW_E_WRONG_STATE);
}

TEST_F(gst, grabber_one_shot_keeps_the_first_frame_and_holds_back_the_rest) {
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  ASSERT_EQ(grabber_->SetOneShot(TRUE), S_OK);
  Push(4, 2, 1);
  // Push still requires GST_FLOW_OK for the frame that is held back, so the source sees no error.
  // Only the harness's count of received buffers tells that it went no further.
  Push(4, 2, 2);
  EXPECT_EQ(gst_harness_buffers_received(harness_), 1u);
  std::vector<std::uint8_t> copy;
  LONG size = 0;
  ASSERT_EQ(Copy(SizeQuery(), copy, size), S_OK);
  ExpectBottomUpBgr(copy.data(), 4, 2, 1);

  // Leaving one shot lets the next frame replace the kept one, without buffering being switched on
  // again.
  ASSERT_EQ(grabber_->SetOneShot(FALSE), S_OK);
  Push(4, 2, 3);
  ASSERT_EQ(Copy(SizeQuery(), copy, size), S_OK);
  ExpectBottomUpBgr(copy.data(), 4, 2, 3);
}

TEST_F(gst, grabber_passes_every_frame_on_unchanged) {
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  for (int seed = 0; seed < 3; ++seed) Push(5, 2, seed);
  ASSERT_EQ(gst_harness_buffers_received(harness_), 3u);
  GstBuffer* last = nullptr;
  for (int i = 0; i < 3; ++i) {
    // Frames come out in the order they were pushed and each pull hands over a reference, so the
    // older one is released before it is replaced. What remains is the frame with seed 2.
    if (last != nullptr) gst_buffer_unref(last);
    last = gst_harness_pull(harness_);
  }
  ASSERT_NE(last, nullptr);
  // The stride of 20 is 4 * 5, as Push packs its rows. Comparing whole vectors covers the length
  // and the fourth byte too, which the grabber drops only in its own copy.
  const std::vector<std::uint8_t> sent = BgrxPicture(5, 2, 20, 2);
  GstMapInfo map;
  ASSERT_TRUE(gst_buffer_map(last, &map, GST_MAP_READ));
  EXPECT_EQ(std::vector<std::uint8_t>(map.data, map.data + map.size), sent);
  gst_buffer_unmap(last, &map);
  gst_buffer_unref(last);
}

TEST_F(gst, grabber_connected_type_follows_the_negotiated_caps) {
  AM_MEDIA_TYPE type;
  // No caps have been sent yet, so there is no type to report. The null pointer on the next line
  // is refused with its own error even in this state.
  EXPECT_EQ(grabber_->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(grabber_->GetConnectedMediaType(nullptr), E_POINTER);
  Push(7, 5, 0);
  ASSERT_EQ(grabber_->GetConnectedMediaType(&type), S_OK);
  EXPECT_TRUE(type.subtype == MEDIASUBTYPE_RGB24);
  // Seven pixels take 21 bytes, padded to 24, times five rows. The positive height below marks a
  // bottom-up picture, and the frame time counts units of 100 ns: 10,000,000 / 30 = 333333.
  EXPECT_EQ(type.lSampleSize, 24u * 5);
  ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof info);
  EXPECT_EQ(info.bmiHeader.biWidth, 7);
  EXPECT_EQ(info.bmiHeader.biHeight, 5);
  EXPECT_EQ(info.AvgTimePerFrame, 333333);
  // The format block belongs to the caller after a successful call and has to be freed with
  // CoTaskMemFree.
  CoTaskMemFree(type.pbFormat);
}

TEST_F(gst, grabber_accepts_only_rgb24_video) {
  struct Case {
    GUID major;
    GUID subtype;
    HRESULT expected;
  };
  // A type with both GUIDs null names no format and is accepted. The last entry has the right
  // subtype under another major type, so checking the subtype alone would not be enough.
  const Case cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, S_OK},
      {GUID_NULL, GUID_NULL, S_OK},
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, VFW_E_TYPE_NOT_ACCEPTED},
      {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, VFW_E_TYPE_NOT_ACCEPTED},
      {MEDIATYPE_Interleaved, MEDIASUBTYPE_RGB24, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const Case& test : cases) {
    // Everything but the two GUIDs is zero, so they alone decide the answer.
    AM_MEDIA_TYPE type{};
    type.majortype = test.major;
    type.subtype = test.subtype;
    EXPECT_EQ(grabber_->SetMediaType(&type), test.expected);
  }
  EXPECT_EQ(grabber_->SetMediaType(nullptr), E_POINTER);
}

TEST_F(gst, grabber_has_no_pins_by_identifier_and_answers_its_interfaces) {
  ComPtr<IPin> pin;
  EXPECT_EQ(filter_->FindPin(u"0", pin.Put()), VFW_E_NOT_FOUND);
  // A failed call must leave the pointer empty, since ComPtr would otherwise release something it
  // was never given.
  EXPECT_FALSE(pin);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(grabber_->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  ComPtr<IAMCrossbar> crossbar;
  EXPECT_EQ(filter_->QueryInterface(IID_IAMCrossbar, crossbar.PutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(crossbar);
}

}  // namespace
