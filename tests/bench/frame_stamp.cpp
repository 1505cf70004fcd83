#include "tests/bench/frame_stamp.h"

#include <algorithm>

namespace frame_stamp {
namespace {

constexpr int kCells = 16;
constexpr int kCellWidth = kWidth / kCells;
// Sample rows, relative to kTop: one in the grey above the counter, three in
// the counter's cells and three in the check band, each 5 pixels or more
// inside its band; three columns a cell, 10 pixels inside its edges, so that
// the blur of scaling and compression at an edge stays clear of them.
constexpr int kGreyRow = 20;
constexpr int kCounterRows[] = {45, 60, 75};
constexpr int kCheckRows[] = {85, 100, 115};
constexpr int kCellColumns[] = {10, 20, 30};

enum class Tone { kBlack, kWhite, kGrey, kOther };

// Black and white with room for the way through YUV, compression and scaling;
// the background grey (128, about 126 after YUV) apart from both.
Tone ToneAt(const uint8_t* pixels, std::size_t stride, int x, int y) {
  const uint8_t* pixel = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
  const int low = std::min({pixel[0], pixel[1], pixel[2]});
  const int high = std::max({pixel[0], pixel[1], pixel[2]});
  if (high <= 64) return Tone::kBlack;
  if (low >= 192) return Tone::kWhite;
  if (low >= 96 && high <= 160) return Tone::kGrey;
  return Tone::kOther;
}

// The one tone that every sample of a cell's band shows, kOther when they
// disagree, kGrey when any is neither black nor white.
Tone BandTone(const uint8_t* pixels, std::size_t stride, int cell, const int (&rows)[3]) {
  bool black = false, white = false;
  for (const int row : rows) {
    for (const int column : kCellColumns) {
      const Tone tone = ToneAt(pixels, stride, cell * kCellWidth + column, row);
      if (tone != Tone::kBlack && tone != Tone::kWhite) return Tone::kGrey;
      (tone == Tone::kBlack ? black : white) = true;
    }
  }
  if (black && white) return Tone::kOther;
  return black ? Tone::kBlack : Tone::kWhite;
}

}  // namespace

Reading Read(const uint8_t* pixels, std::size_t stride) {
  bool torn = false;
  uint16_t value = 0;
  for (int cell = 0; cell < kCells; cell++) {
    if (ToneAt(pixels, stride, cell * kCellWidth + kCellWidth / 2, kGreyRow) != Tone::kGrey)
      return {Verdict::kUnreadable, 0};
    const Tone counter = BandTone(pixels, stride, cell, kCounterRows);
    const Tone check = BandTone(pixels, stride, cell, kCheckRows);
    if (counter == Tone::kGrey || check == Tone::kGrey) return {Verdict::kUnreadable, 0};
    // The check band inverts the even cells (the counter exclusive-or 0xAAAA).
    const bool inverted = cell % 2 == 0;
    // Told apart only after every cell is seen to be where it should be.
    torn = torn || counter == Tone::kOther || check == Tone::kOther || (counter != check) != inverted;
    value = static_cast<uint16_t>(value << 1 | (counter == Tone::kWhite ? 1 : 0));
  }
  if (torn) return {Verdict::kTorn, 0};
  return {Verdict::kRead, value};
}

}  // namespace frame_stamp
