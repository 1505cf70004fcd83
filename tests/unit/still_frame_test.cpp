// The Capture command: the grabber's newest frame, bottom row first, shown upright
// in the right-hand pane; whole rows only for a frame smaller than 640 x 480.
#include <gmock/gmock.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/fake_graph.h"
#include "tests/unit/fixtures.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Opens a fake camera, gives the fake grabber a sample, clicks Button5 and compares the frame
// bitmap and the pane with that sample row by row. The sample is read as rows of 1,920 bytes with
// the bottom row first, so picture row r comes from source row 479 - r. Samples of other sizes,
// failed grabs and a missing grabber check which rows are drawn and when the old picture must
// stay. SetUp leaves the device started and the log empty, so a log check sees only what the test
// itself caused.
constexpr std::size_t kRowBytes = 640 * 3;
constexpr std::size_t kFrameBytes = kRowBytes * 480;

// A frame whose every byte tells its row (counted from the buffer's start, the
// bottom of the picture), its column and its channel, with `seed` telling frames apart.
std::vector<BYTE> Frame(std::size_t bytes, int seed = 0) {
  std::vector<BYTE> frame(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::size_t row = i / kRowBytes;
    const std::size_t column = i % kRowBytes;
    // Byte 1921 is row 1, column 1, so with seed 3 it is 7 + 13 + 87 = 107. Neighbouring rows
    // differ by 7 modulo 251, which exposes a picture shifted by one row; rows 251 apart look
    // alike. Seeds 0 to 8 add at most 232, so they all give different frames.
    frame[i] = static_cast<BYTE>((row * 7 + column * 13 + static_cast<std::size_t>(seed) * 29) % 251);
  }
  return frame;
}

std::vector<BYTE> Row(TBitmap& bitmap, int row) {
  const BYTE* line = bitmap.ScanLine(row);
  return {line, line + kRowBytes};
}

std::vector<BYTE> RowOf(const std::vector<BYTE>& frame, std::size_t source_row) {
  // The frame must hold source_row whole, that is (source_row + 1) * 1920 bytes, or the iterators
  // pass its end.
  return {frame.begin() + static_cast<long>(source_row * kRowBytes),
          frame.begin() + static_cast<long>((source_row + 1) * kRowBytes)};
}

// Bytes allocated from the heap, frame-sized blocks (mapped apart) included.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

class still_frame : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    platform.AddDevice(Camera("A"));
    // Opening the device is what gives the form a sample grabber; without one a click on Button5
    // makes no call.
    form->Button1->Click();
    ASSERT_EQ(EnabledButtons(), kStartedButtons);
    platform.ClearLog();
  }

  TBitmap& Pane() { return *form->ImageCal->Picture->Bitmap; }

  // Captures `frame` and checks that the pane shows it upright from its first 921,600 bytes.
  void ExpectShownUpright(const std::vector<BYTE>& frame) {
    // The click on Button5 has to come before this call, as the loop only compares. Row 0 is
    // checked against source row 479 and row 479 against source row 0.
    for (int row = 0; row < 480; ++row) {
      const std::vector<BYTE> expected = RowOf(frame, static_cast<std::size_t>(479 - row));
      ASSERT_EQ(Row(*form->FrameBitmap, row), expected) << "bitmap row " << row;
      ASSERT_EQ(Row(Pane(), row), expected) << "pane row " << row;
    }
  }
};

TEST_F(still_frame, rows_turned_upright_bytes_kept_in_order) {
  std::vector<BYTE> frame = Frame(kFrameBytes);
  // Three different values in each corner pixel show a swap of channels as well as a flip of rows
  // or columns.
  frame[0] = 0x10, frame[1] = 0x20, frame[2] = 0x30;  // bottom-left pixel
  frame[kFrameBytes - 3] = 0x40, frame[kFrameBytes - 2] = 0x50, frame[kFrameBytes - 1] = 0x60;  // top-right
  platform.grabber.sample = frame;
  form->Button5->Click();

  const BYTE* bottom = form->FrameBitmap->ScanLine(479);
  EXPECT_THAT(std::vector<BYTE>(bottom, bottom + 3), ElementsAre(0x10, 0x20, 0x30));
  const BYTE* top = form->FrameBitmap->ScanLine(0);
  EXPECT_THAT(std::vector<BYTE>(top + kRowBytes - 3, top + kRowBytes), ElementsAre(0x40, 0x50, 0x60));
  ExpectShownUpright(frame);
  EXPECT_EQ(Pane().Width(), 640);
  EXPECT_EQ(Pane().Height(), 480);
  EXPECT_EQ(Pane().PixelFormat(), pf24bit);
  // One capture takes two calls: the first asks for the size, the second copies into a buffer of
  // that size.
  EXPECT_THAT(platform.Log(), ElementsAre("ISampleGrabber::GetCurrentBuffer(size query)",
                                          "ISampleGrabber::GetCurrentBuffer(copy into 921600 bytes)"));
  EXPECT_EQ(EnabledButtons(), kStartedButtons);
  EXPECT_THAT(application->message_boxes, IsEmpty());
}

TEST_F(still_frame, larger_frame_uses_its_first_921600_bytes) {
  // The sample has 2,764,800 bytes. They are still cut into rows of 1,920, not the 3,840 of a
  // 1280-pixel row, so only the leading 480 such rows are shown.
  const std::vector<BYTE> frame = Frame(1280 * 720 * 3, 1);
  platform.grabber.sample = frame;
  form->Button5->Click();
  ExpectShownUpright(frame);
}

TEST_F(still_frame, smaller_frame_fills_the_bottom_rows_it_holds_whole) {
  const struct {
    const char* name;
    std::size_t bytes;
    // Whole rows only, so the division rounds down: 3,940 / 1,920 gives 2 and 921,599 / 1,920
    // gives 479.
    std::size_t rows;
  } cases[] = {
      {"320 x 240 frame: 120 rows", 320 * 240 * 3, 120},
      {"two rows and a part", 2 * kRowBytes + 100, 2},
      {"one row less", kFrameBytes - 1, 479},
      {"less than a row", kRowBytes - 1, 0},
      {"one byte", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.grabber.sample = Frame(kFrameBytes, 2);  // an earlier frame fills the pane
    form->Button5->Click();
    const std::vector<BYTE> frame = Frame(c.bytes, 3);
    platform.grabber.sample = frame;
    form->Button5->Click();

    const std::vector<BYTE> black(kRowBytes, 0);
    for (int row = 0; row < 480; ++row) {
      const auto source_row = static_cast<std::size_t>(479 - row);
      // With two whole rows, pane rows 479 and 478 show the sample and the rest are black. The 100
      // bytes of the third row are dropped, and nothing of the earlier frame may remain.
      const std::vector<BYTE> expected = source_row < c.rows ? RowOf(frame, source_row) : black;
      ASSERT_EQ(Row(Pane(), row), expected) << "pane row " << row;
    }
  }
}

TEST_F(still_frame, failed_grab_leaves_the_pane_as_it_was) {
  const struct {
    const char* name;
    std::optional<std::vector<BYTE>> sample;
    std::optional<std::vector<BYTE>> sample_after_size_query;
    std::string call;
    HRESULT result;
    // Occurrence 2 picks the copy, because the first GetCurrentBuffer call of a click is the size
    // query. S_FALSE is a success code to SUCCEEDED, yet these cases expect it to count as a
    // failed grab.
    int occurrence;
  } cases[] = {
      {"no sample buffered yet", std::nullopt, std::nullopt, "", S_OK, 0},
      {"size query not S_OK", Frame(kFrameBytes, 5), std::nullopt,
       "ISampleGrabber::GetCurrentBuffer(size query)", S_FALSE, 0},
      {"sample grew between the size query and the copy", Frame(kFrameBytes, 5),
       Frame(kFrameBytes + kRowBytes, 6), "", S_OK, 0},
      {"copy fails", Frame(kFrameBytes, 5), std::nullopt, "ISampleGrabber::GetCurrentBuffer", E_FAIL, 2},
      {"copy not S_OK", Frame(kFrameBytes, 5), std::nullopt, "ISampleGrabber::GetCurrentBuffer", S_FALSE, 2},
  };
  const std::vector<BYTE> shown = Frame(kFrameBytes, 4);
  platform.grabber.sample = shown;
  form->Button5->Click();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset comes before the case's sample and result are set, as it would otherwise undo
    // them.
    platform.Reset();
    platform.grabber.sample = c.sample;
    platform.grabber.sample_after_size_query = c.sample_after_size_query;
    if (!c.call.empty()) platform.SetResult(c.call, c.result, c.occurrence);
    form->Button5->Click();
    ExpectShownUpright(shown);
    EXPECT_THAT(application->message_boxes, IsEmpty());
    EXPECT_EQ(EnabledButtons(), kStartedButtons);
  }
}

TEST_F(still_frame, newer_smaller_sample_that_fits_is_the_one_shown) {
  const std::vector<BYTE> newer = Frame(2 * kRowBytes, 7);
  platform.grabber.sample = Frame(kFrameBytes, 6);
  platform.grabber.sample_after_size_query = newer;
  form->Button5->Click();
  EXPECT_EQ(Row(Pane(), 479), RowOf(newer, 0));
  EXPECT_EQ(Row(Pane(), 478), RowOf(newer, 1));
  // The size query answered 921,600 bytes but the copy delivered 3,840. Black above the two new
  // rows shows that the size after the copy decides what is drawn, not the size asked for first.
  EXPECT_EQ(Row(Pane(), 477), std::vector<BYTE>(kRowBytes, 0));
}

TEST_F(still_frame, grab_failure_hands_out_no_buffer) {
  // A non-null pointer and a non-zero size go in, so null and 0 afterwards must have been written
  // by GrabFrame.
  BYTE* buffer = reinterpret_cast<BYTE*>(&buffer);
  LONG size = 12345;
  EXPECT_FALSE(form->GrabFrame(buffer, size));  // nothing buffered yet
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);

  platform.grabber.sample = Frame(kFrameBytes);
  platform.SetResult("ISampleGrabber::GetCurrentBuffer", E_FAIL, 2);
  buffer = reinterpret_cast<BYTE*>(&buffer);
  size = 12345;
  EXPECT_FALSE(form->GrabFrame(buffer, size));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(still_frame, many_captures_show_the_latest_frame_without_growing) {
  platform.grabber.sample = Frame(kFrameBytes, 0);
  form->Button5->Click();
  // Measured after a first capture, so that storage allocated once and kept is not counted as
  // growth.
  const std::size_t in_use_before = HeapInUse();
  for (int i = 1; i <= 200; ++i) {
    platform.grabber.sample = Frame(kFrameBytes, i % 7);
    form->Button5->Click();
  }
  platform.grabber.sample.reset();
  const std::size_t in_use_after = HeapInUse();
  // A buffer kept per Capture would add 200 frames; the sanitizer build's leak
  // check covers builds where the allocator is not glibc's.
  EXPECT_LT(in_use_after, in_use_before + kFrameBytes);
  ExpectShownUpright(Frame(kFrameBytes, 200 % 7));
}

TEST_F(still_frame, device_close_keeps_the_last_frame_in_the_pane) {
  const std::vector<BYTE> frame = Frame(kFrameBytes, 8);
  platform.grabber.sample = frame;
  form->Button5->Click();
  form->Button7->Click();
  platform.ClearLog();
  form->Button5->Click();
  EXPECT_THAT(platform.Log(), IsEmpty());
  ExpectShownUpright(frame);
}

TEST_F(still_frame, graph_without_a_sample_grabber_does_nothing) {
  form->Button7->Click();
  // A graph put in by hand, with SampleGrabber left empty, gets past a check of Graph alone.
  // ReleaseGraph at the end gives this graph up again.
  form->Graph = new FakeFilterGraph();
  platform.ClearLog();
  form->Button5->Click();
  EXPECT_THAT(platform.Log(), IsEmpty());
  form->ReleaseGraph();
}

}  // namespace
