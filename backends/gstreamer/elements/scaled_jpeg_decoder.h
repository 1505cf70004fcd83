// The preview's Motion JPEG decoder for frames at least twice the renderer's
// picture each way (1280 x 960, 1920 x 1080 and up): it decodes each frame at
// a half, a quarter or an eighth of its size, still no smaller than 640 x 480,
// straight to BGRx, so that most of the frame's pixels are never made only to
// be scaled away. The screen converter after it scales what is left. Smaller
// frames keep GStreamer's jpegdec, which is cheaper at full size.
#pragma once

namespace gst_media {

// The element's factory name; the element is registered with GStreamer the
// first time this is asked (after EnsureGstreamer).
const char* ScaledJpegDecoderFactory();

// Whether frames of this size go through the scaled decoder.
bool DecodesScaled(int width, int height);

}  // namespace gst_media
