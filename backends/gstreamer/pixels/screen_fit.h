// The preview's picture for the screen: a raw frame in one of the common camera
// and decoder formats scaled (bilinear) and converted to BGRx of another size
// in one pass through libyuv, with the colours of the frame's colorimetry
// (BT.601, BT.709 or BT.2020; limited or full range). Scaling comes first, in
// the frame's own format, so that the colour conversion runs over the fewer
// pixels of the two sizes; that conversion is shared out in bands of rows
// (row_bands.h).
#pragma once

#include <cstdint>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/pixels/row_bands.h"

namespace gst_media {

class ScreenFit {
 public:
  // Whether Fit takes frames laid out as info says: progressive I420, YV12,
  // Y42B, Y444, NV12, NV21, YUY2, UYVY, GRAY8 and the 24- and 32-bit RGB
  // layouts, YUV ones with a known matrix and range.
  static bool Covers(const GstVideoInfo& info);

  // Writes frame's picture as height rows of width BGRx pixels, stride bytes
  // apart, to destination. False when Covers is false for the frame's info
  // (destination untouched) or libyuv refuses the sizes.
  bool Fit(const GstVideoFrame& frame, std::uint8_t* destination, int stride, int width, int height);

 private:
  // The frame scaled in its own format, or converted to BGRx at its own size
  // before scaling; kept from frame to frame.
  std::vector<std::uint8_t> scratch_;
  // The rows and columns of a plane being halved across.
  std::vector<std::uint8_t> halving_;
  // The colour conversion, the last step, runs over several cores.
  RowBands bands_;
};

}  // namespace gst_media
