// The grabber's conversion of raw frames in any other format than BGRx into
// the 24-bit layout of RGB24 samples (see bgr_frame.h), through GStreamer's
// converter. The converter is kept from one frame to the next while the frames
// come in the same format, and made again when it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "backends/gstreamer/gst_headers.h"
#include "backends/gstreamer/gst_ptr.h"

namespace gst_media {

class BottomUpBgrConverter {
 public:
  BottomUpBgrConverter() = default;
  BottomUpBgrConverter(const BottomUpBgrConverter&) = delete;
  BottomUpBgrConverter& operator=(const BottomUpBgrConverter&) = delete;

  // Writes buffer, laid out as info says, as GST_VIDEO_INFO_HEIGHT rows of
  // row_bytes bytes (at least 3 x width) to destination: bottom row first, each
  // row's padding set to zero. False when the buffer cannot be read or GStreamer
  // cannot convert the format. Safe from several threads (one converts at a time).
  bool Convert(const GstVideoInfo& info, GstBuffer* buffer, std::size_t row_bytes, std::uint8_t* destination);

 private:
  // The converter from info to bgr, the kept one while info is what it was
  // made for; null when GStreamer has none.
  GstVideoConverter* ConverterFor(const GstVideoInfo& info, GstVideoInfo& bgr);

  std::mutex mutex_;
  GstVideoInfo from_{};  // what converter_ was made for
  GstPtr<GstVideoConverter> converter_;
};

}  // namespace gst_media
