// The preview's converter: a GStreamer element of the backend's own that takes
// raw video of any format and size and gives the renderer's picture, BGRx at
// 640 x 480 (stretched, pixel aspect 1:1), in one step. Formats ScreenFit covers
// go through libyuv; any other goes through GStreamer's own video converter
// with videoscale's bilinear method, as videoconvert and videoscale would.
// Frames already in that picture pass through untouched.
#pragma once

#include "backends/gstreamer/base/gst_headers.h"

namespace gst_media {

// The size of the renderer's picture, which is the video window's.
inline constexpr int kRendererWidth = 640;
inline constexpr int kRendererHeight = 480;

// The element's factory name; the element is registered with GStreamer the
// first time this is asked (after EnsureGstreamer).
const char* ScreenConverterFactory();

// Makes a converter (one of that factory's, not yet negotiated) give its
// picture at width x height instead; the same picture as ever, larger or
// smaller, for a window drawn at the desktop's scale.
void SetScreenSize(GstElement* converter, int width, int height);

}  // namespace gst_media
