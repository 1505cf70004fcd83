// ShowFrame against the plain per-pixel loop, byte for byte: on random frames
// of exactly one picture and of more (the rest ignored), each shown over an
// earlier frame, both the frame bitmap and the pane's copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/unit/fixtures.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;

std::vector<BYTE> RandomFrame(std::size_t bytes, unsigned seed) {
  std::vector<BYTE> frame(bytes);
  std::mt19937 random(seed);
  for (BYTE& byte : frame) byte = static_cast<BYTE>(random());
  return frame;
}

// Row r from source row height - 1 - r; bytes 3c, 3c + 1, 3c + 2 of each
// pixel copied in that order. Rows are 3 x width bytes, one after another.
std::vector<BYTE> PerPixelLoop(const std::vector<BYTE>& frame, int width, int height) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  std::vector<BYTE> upright(row_bytes * static_cast<std::size_t>(height));
  for (int r = 0; r < height; ++r) {
    const BYTE* source = frame.data() + static_cast<std::size_t>(height - 1 - r) * row_bytes;
    BYTE* line = upright.data() + static_cast<std::size_t>(r) * row_bytes;
    for (int c = 0; c < width; ++c) {
      line[3 * c] = source[3 * c];
      line[3 * c + 1] = source[3 * c + 1];
      line[3 * c + 2] = source[3 * c + 2];
    }
  }
  return upright;
}

std::vector<BYTE> Pixels(const TBitmap& bitmap) {
  const std::size_t row_bytes = static_cast<std::size_t>(bitmap.Width()) * 3;
  std::vector<BYTE> pixels;
  for (int row = 0; row < bitmap.Height(); ++row) {
    const BYTE* line = bitmap.ScanLine(row);
    pixels.insert(pixels.end(), line, line + row_bytes);
  }
  return pixels;
}

// The offset of the first byte where two pictures differ, or -1.
long FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  if (a.size() != b.size()) return 0;
  const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
  return mismatch.first == a.end() ? -1 : static_cast<long>(mismatch.first - a.begin());
}

using still_conversion = WindowTest;

TEST_F(still_conversion, matches_the_per_pixel_loop_byte_for_byte) {
  struct Case {
    const char* name;
    std::size_t bytes;
    unsigned seed;
  };
  const Case cases[] = {
      {"one picture", kFrameBytes, 1},
      {"one picture, another seed", kFrameBytes, 2},
      {"more than a picture", kFrameBytes + 1920 * 7 + 5, 3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::vector<BYTE> earlier = RandomFrame(kFrameBytes, test.seed + 100);
    form->ShowFrame(kWidth, kHeight, earlier.data(), static_cast<LONG>(earlier.size()));
    const std::vector<BYTE> frame = RandomFrame(test.bytes, test.seed);
    form->ShowFrame(kWidth, kHeight, frame.data(), static_cast<LONG>(frame.size()));

    const std::vector<BYTE> expected = PerPixelLoop(frame, kWidth, kHeight);
    ASSERT_EQ(form->FrameBitmap->Width(), kWidth);
    ASSERT_EQ(form->FrameBitmap->Height(), kHeight);
    EXPECT_EQ(FirstDifference(Pixels(*form->FrameBitmap), expected), -1) << "frame bitmap";
    EXPECT_EQ(FirstDifference(Pixels(*form->ImageCal->Picture->Bitmap), expected), -1) << "pane";
  }
}

}  // namespace
