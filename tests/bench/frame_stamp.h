// The virtual camera's frame counter as a reader of the screen finds it in the
// 640 x 480 pane: 16 cells of 40 x 40 pixels in rows [400, 440), white for a
// set bit, most significant first, over a check band in rows [440, 480) that
// shows the counter exclusive-or 0xAAAA, below grey rows
// (backends/virtualcam/virtualcam_picture.h). Every size of the camera's
// picture scales to this layout, since its parts are proportional to the
// frame.
//
// A reading is taken from pixels as the X server hands them out (ZPixmap,
// 32 bits a pixel: blue, green, red, unused). It is accepted only when every
// sample of a cell agrees, the check band matches the counter and the rows
// above are grey: a frame drawn over another halfway through the stamp gives
// cells whose samples disagree, or a counter that the check band does not
// match; a stamp read at the wrong place or scale gives samples that are
// neither black nor white, no grey above, or samples of one cell that fall
// on both sides of an edge, where one band or the other always changes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frame_stamp {

// The part of the pane the reader looks at, in pane pixels.
inline constexpr int kTop = 360;
inline constexpr int kRows = 120;
inline constexpr int kWidth = 640;

enum class Verdict {
  kRead,        // a whole stamp: value is its counter
  kTorn,        // parts of two frames, or cells out of place: a cell's samples or the check band disagree
  kUnreadable,  // no stamp where it should be: wrong place or scale, or no picture yet
};

struct Reading {
  Verdict verdict;
  uint16_t value;  // 0 unless kRead
};

// Reads the stamp from kWidth x kRows pixels at `pixels`, rows `stride` bytes
// apart, the top row being pane row kTop.
Reading Read(const uint8_t* pixels, std::size_t stride);

}  // namespace frame_stamp
