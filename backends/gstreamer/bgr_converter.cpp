#include "backends/gstreamer/bgr_converter.h"

#include <cstring>

namespace gst_media {

namespace {

// The 24-bit picture of from's size and rate; false for a size GStreamer refuses.
bool BgrInfo(const GstVideoInfo& from, GstVideoInfo& bgr) {
  if (!gst_video_info_set_format(&bgr, GST_VIDEO_FORMAT_BGR, GST_VIDEO_INFO_WIDTH(&from),
                                 GST_VIDEO_INFO_HEIGHT(&from))) {
    return false;
  }
  GST_VIDEO_INFO_FPS_N(&bgr) = GST_VIDEO_INFO_FPS_N(&from);
  GST_VIDEO_INFO_FPS_D(&bgr) = GST_VIDEO_INFO_FPS_D(&from);
  return true;
}

}  // namespace

GstVideoConverter* BottomUpBgrConverter::ConverterFor(const GstVideoInfo& info, GstVideoInfo& bgr) {
  // The whole layout counts (format, size, colorimetry, chroma siting, plane
  // offsets and strides): any of them changes what the converter does.
  if (converter_ && gst_video_info_is_equal(&from_, &info)) return converter_.get();
  // One thread: the copy runs in the caller's command and must not wake a pool.
  converter_.reset(gst_video_converter_new(
      const_cast<GstVideoInfo*>(&info), &bgr,
      gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr)));
  from_ = info;
  return converter_.get();
}

bool BottomUpBgrConverter::Convert(const GstVideoInfo& info, GstBuffer* buffer, std::size_t row_bytes,
                                   std::uint8_t* destination) {
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  // GStreamer's converter writes the rows bottom-up straight into destination
  // (a negative stride from its last row), so no second pass turns them.
  GstVideoFrame out{};
  if (!BgrInfo(info, out.info)) return false;
  GstVideoInfo bgr = out.info;
  out.info.stride[0] = -static_cast<gint>(row_bytes);
  out.data[0] = destination + row_bytes * static_cast<std::size_t>(height - 1);

  GstVideoFrame in;
  if (!gst_video_frame_map(&in, &info, buffer, GST_MAP_READ)) return false;
  bool converted = false;
  {
    std::lock_guard lock(mutex_);
    if (GstVideoConverter* converter = ConverterFor(info, bgr)) {
      gst_video_converter_frame(converter, &in, &out);
      converted = true;
    }
  }
  gst_video_frame_unmap(&in);
  const std::size_t padding = row_bytes - 3 * static_cast<std::size_t>(width);
  for (int row = 0; padding != 0 && row < height; ++row) {
    std::memset(destination + row_bytes * static_cast<std::size_t>(row + 1) - padding, 0, padding);
  }
  return converted;
}

}  // namespace gst_media
