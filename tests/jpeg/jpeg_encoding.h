// JPEG frames for the Motion JPEG decoder's tests and fuzzer, encoded by
// libjpeg from packed pixels as a camera's encoder does: the blocks past the
// frame's edge repeat its last column and row.
#pragma once

#include <cstdint>
#include <vector>

namespace gst_test {

// pixels holds height rows of width pixels, 3 bytes (R, G, B) each, or 1
// (grey) when grey. luma_across and luma_down are the luma's sampling factors
// (2, 1 is 4:2:2; 2, 2 is 4:2:0), unused for grey. Quality 85.
std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& pixels, int width, int height,
                                     bool grey, int luma_across, int luma_down);

}  // namespace gst_test
