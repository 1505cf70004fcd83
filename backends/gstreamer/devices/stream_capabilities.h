// The formats a capture device offers, as the stream configuration lists them:
// one capability per format x frame size x frame rate, each with the fixed caps
// that hold the device's source element to it.
#pragma once

#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "platform/dshow.h"

namespace gst_media {

struct StreamCapability {
  GUID subtype;       // MEDIASUBTYPE_RGB24, _YUY2, _MJPG, or a FOURCC subtype
  DWORD compression;  // biCompression: 0 for RGB, otherwise the FOURCC
  WORD bit_count;     // biBitCount
  bool compressed;    // MJPEG, H.264, ...: frames of varying size
  bool temporal;      // frames depend on earlier ones (H.264, HEVC, VP8, VP9)
  int width;
  int height;
  REFERENCE_TIME frame_interval;  // 100 ns units; 0 when the rate is variable or not given
  DWORD image_bytes;              // biSizeImage: a frame's size, or the largest a compressed one is
  GstPtr<GstCaps> caps;           // fixed caps for the source: name, format, size and rate
  // The device may stream another size near this one: the size was picked
  // from a range the device gives, or the device is libcamera's, which adjusts
  // whatever it is asked for to what its pipeline makes.
  bool size_adjustable;
};

// At most this many capabilities come out of one device's caps: far more than
// any device lists (formats x sizes x rates run to a few thousand), and a bound
// on the memory a device's caps can take (some hundred bytes each).
inline constexpr std::size_t kMaxCapabilities = 16384;

// Expands a device's caps (borrowed) in their own order. Raw video becomes
// RGB24 (BGR), RGB32 (BGRx), or the FOURCC subtype of its format: GStreamer's
// FOURCC, else the code V4L2 or DirectShow gives it (GRAY8 is Y800, RGB is
// RGB3), else "G" and the three digits of its GstVideoFormat number, so that
// no raw format is left out. 8-bit Bayer becomes V4L2's BA81, GBRG, GRBG or
// RGGB; image/jpeg MJPG; H.264, HEVC, VP8 and VP9 their FOURCCs; anything else
// is left out. A range of sizes gives the common frame sizes that lie in it (largest
// first), or its largest size when none does; a range of rates gives its highest
// rate, and the rates of one format and size come highest first. Frame sides
// above 16384 pixels are left out.
std::vector<StreamCapability> ExpandCapabilities(const GstCaps* caps);

}  // namespace gst_media
