// TBitmap: 24-bit storage, scan-line layout and bounds, Assign, revisions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>

#include "platform/vcl.h"

namespace {

// A pf24bit bitmap of the given size, every byte of row r set to r + 1.
TBitmap Striped(int width, int height) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetWidth(width);
  bitmap.SetHeight(height);
  // A bitmap without columns has no bytes to set (and no storage to point at).
  if (width == 0) return bitmap;
  for (int row = 0; row < height; ++row) {
    // Starting at 1 keeps row 0 apart from the zero bytes of a black bitmap. Padding is not
    // written. The value wraps at a byte, so row 255 would be filled with 0.
    std::memset(bitmap.ScanLine(row), row + 1, static_cast<std::size_t>(width) * 3);
  }
  return bitmap;
}

// The bitmap is taken as const, so this goes through the reading overload of ScanLine, which
// leaves the revision alone.
void ExpectScanLineOutOfRange(const TBitmap& bitmap, int row) {
  try {
    bitmap.ScanLine(row);
    ADD_FAILURE() << "row " << row << " was accepted";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Scan line index out of range") << "row " << row;
  }
}

}  // namespace

TEST(vcl, bitmap_starts_empty) {
  const TBitmap bitmap;
  EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
  ExpectScanLineOutOfRange(bitmap, 0);
}

TEST(vcl, bitmap_rows_are_padded_to_four_bytes) {
  const struct {
    int width;
    int stride;
  } cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {7, 24}, {640, 1920}, {641, 1924}};
  // A row takes width * 3 bytes, rounded up to a multiple of four: width 5 gives 15 and so 16,
  // width 641 gives 1923 and so 1924, while width 4 gives 12 and needs no padding.
  for (const auto& c : cases) {
    const TBitmap bitmap = Striped(c.width, 3);
    EXPECT_EQ(bitmap.Stride(), c.stride) << "width " << c.width;
    if (c.width == 0) continue;
    for (int row = 0; row + 1 < bitmap.Height(); ++row) {
      // The difference is positive, so rows lie top down in memory, with row 0 at the lowest
      // address.
      EXPECT_EQ(bitmap.ScanLine(row + 1) - bitmap.ScanLine(row), c.stride) << "width " << c.width;
    }
  }
}

TEST(vcl, bitmap_rows_hold_their_own_bytes) {
  const TBitmap bitmap = Striped(5, 4);  // 15 bytes a row and one byte of padding
  for (int row = 0; row < bitmap.Height(); ++row) {
    const BYTE* line = bitmap.ScanLine(row);
    for (int byte = 0; byte < 15; ++byte) {
      ASSERT_EQ(line[byte], row + 1) << "row " << row << " byte " << byte;
    }
  }
}

TEST(vcl, bitmap_new_size_is_black) {
  TBitmap bitmap = Striped(4, 2);
  // Changing the height drops the old pixels: rows 0 and 1, filled with 1 and 2 before, must read
  // zero as well as the added row.
  bitmap.SetHeight(3);
  for (int row = 0; row < 3; ++row) {
    const BYTE* line = bitmap.ScanLine(row);
    for (int byte = 0; byte < bitmap.Stride(); ++byte) ASSERT_EQ(line[byte], 0) << "row " << row;
  }
}

TEST(vcl, bitmap_scan_line_outside_the_rows_throws) {
  const TBitmap bitmap = Striped(640, 480);
  // Valid rows are 0 to 479. The extreme values would catch a check that multiplies or adds before
  // it compares.
  for (const int row : {-1, 480, 481, INT_MIN, INT_MAX}) ExpectScanLineOutOfRange(bitmap, row);
  EXPECT_NO_THROW(bitmap.ScanLine(0));
  EXPECT_NO_THROW(bitmap.ScanLine(479));
}

TEST(vcl, bitmap_scan_line_needs_24_bits) {
  TBitmap bitmap = Striped(8, 8);
  bitmap.SetPixelFormat(pf32bit);
  ExpectScanLineOutOfRange(bitmap, 0);
  bitmap.SetPixelFormat(pf24bit);
  EXPECT_NO_THROW(bitmap.ScanLine(0));
}

TEST(vcl, bitmap_rejects_impossible_sizes_and_stays_as_it_was) {
  TBitmap bitmap = Striped(6, 5);
  EXPECT_THROW(bitmap.SetWidth(-1), Exception);
  EXPECT_THROW(bitmap.SetHeight(-1), Exception);
  // At three bytes a pixel this width overflows an int, so the size has to be refused before the
  // row length is computed in one.
  EXPECT_THROW(bitmap.SetWidth(INT_MAX), Exception);
  EXPECT_EQ(bitmap.Width(), 6);
  EXPECT_EQ(bitmap.Height(), 5);
  // Byte 17 is the last of the 6 * 3 = 18 bytes in row 4, filled with 4 + 1 = 5, so the refused
  // sizes left the pixels alone too.
  EXPECT_EQ(bitmap.ScanLine(4)[17], 5);
}

TEST(vcl, bitmap_assign_copies_format_size_and_pixels) {
  TBitmap source = Striped(3, 2);
  TBitmap copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.PixelFormat(), pf24bit);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.Height(), 2);
  EXPECT_EQ(copy.ScanLine(1)[8], 2);

  source.ScanLine(1)[8] = 99;  // the copy has pixels of its own
  // The copy is not const, so as_const picks the reading overload.
  EXPECT_EQ(std::as_const(copy).ScanLine(1)[8], 2);

  // Assigning a bitmap to itself must not clear the pixels before they are copied.
  copy.Assign(&copy);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.ScanLine(0)[0], 1);

  // Assigning null is allowed and empties the bitmap.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Width(), 0);
  EXPECT_EQ(copy.Height(), 0);
  ExpectScanLineOutOfRange(copy, 0);
}

TEST(vcl, bitmap_revision_follows_every_possible_change) {
  TBitmap bitmap = Striped(2, 2);
  TBitmap other = Striped(2, 2);
  // Two bitmaps with equal size and pixels still differ in revision, so a revision also tells
  // bitmaps apart and is not just a count of one bitmap's changes.
  EXPECT_NE(bitmap.Revision(), other.Revision());

  const struct {
    const char* change;
    void (*apply)(TBitmap&, const TBitmap&);
  } changes[] = {
      {"writable scan line", [](TBitmap& b, const TBitmap&) { b.ScanLine(0); }},
      {"width", [](TBitmap& b, const TBitmap&) { b.SetWidth(b.Width() + 1); }},
      {"height", [](TBitmap& b, const TBitmap&) { b.SetHeight(b.Height() + 1); }},
      {"pixel format", [](TBitmap& b, const TBitmap&) { b.SetPixelFormat(pf8bit); }},
      {"assign", [](TBitmap& b, const TBitmap& from) { b.Assign(&from); }},
  };
  // The changes pile up on one bitmap, so their order matters: the scan line is taken while the
  // format is still pf24bit. Assign then turns a 3 x 3 pf8bit bitmap back into a 2 x 2 pf24bit
  // one.
  for (const auto& c : changes) {
    const std::uint64_t before = bitmap.Revision();
    c.apply(bitmap, other);
    EXPECT_NE(bitmap.Revision(), before) << c.change;
  }

  const std::uint64_t before = other.Revision();
  std::as_const(other).ScanLine(0);
  EXPECT_EQ(other.Revision(), before) << "reading changed the revision";
}
