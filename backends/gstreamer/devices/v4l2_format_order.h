// The order in which a V4L2 device's formats are offered: GStreamer's V4L2
// source ranks the formats it enumerates (packed and planar YUV first, then
// JPEG, DV, 32- and 24-bit RGB, the other YUV layouts, 16-bit RGB, Bayer,
// grey) and once listed its caps in that order. From GStreamer 1.24 on it
// merges the caps by frame size instead, so that Bayer can come before YUY2
// and a size's format list can be reversed; the first 640 x 480 capability
// would then be a different format on every GStreamer release.
#pragma once

#include <vector>

#include "backends/gstreamer/devices/stream_capabilities.h"

namespace gst_media {

// Sorts the capabilities into that rank, highest first; capabilities of equal
// rank keep their order (sizes largest first, rates highest first).
void SortByV4l2Preference(std::vector<StreamCapability>& capabilities);

}  // namespace gst_media
