/*
 * Orders capabilities by a rank read from the first structure of their caps: the structure's name
 * gives it, and for raw video the format field does. Subtype, size and rate play no part, so
 * entries that differ only in these stay as they were. A list of NV12, JPEG and YUY2 comes out as
 * YUY2 (1010), JPEG (500), NV12 (50).
 */
#include "backends/gstreamer/devices/v4l2_format_order.h"

#include <algorithm>
#include <cstring>

namespace gst_media {

namespace {

// Ranks as GStreamer's V4L2 source gives them; the values only order.
constexpr int kYuvRank = 1000;
constexpr int kJpegRank = 500;
constexpr int kDvRank = 200;
constexpr int kRgbRank = 100;
constexpr int kOddYuvRank = 50;
constexpr int kOddRgbRank = 25;
constexpr int kBayerRank = 15;
constexpr int kGreyRank = 5;

struct RawRank {
  const char* format;
  int rank;
};

// Formats with equal numbers, such as YV12 and Y444, keep the order they arrive in.
constexpr RawRank kRawRanks[] = {
    {"YUY2", kYuvRank + 10}, {"UYVY", kYuvRank + 9}, {"Y42B", kYuvRank + 8}, {"I420", kYuvRank + 7},
    {"YV12", kYuvRank + 6},  {"Y444", kYuvRank + 6}, {"Y41B", kYuvRank + 4}, {"YVU9", kYuvRank + 3},
    {"YUV9", kYuvRank + 2},  {"BGRx", kRgbRank},     {"xRGB", kRgbRank},     {"RGBx", kRgbRank},
    {"xBGR", kRgbRank},      {"BGRA", kRgbRank},     {"ABGR", kRgbRank},     {"RGBA", kRgbRank},
    {"ARGB", kRgbRank},      {"RGB", kRgbRank - 1},  {"BGR", kRgbRank - 1},  {"NV12", kOddYuvRank},
    {"NV21", kOddYuvRank},   {"NV16", kOddYuvRank},  {"NV61", kOddYuvRank},  {"NV24", kOddYuvRank},
    {"GRAY8", kGreyRank},
};

// Missing or empty caps and names not tested here, such as video/x-h264, get 0 and so sort after
// grey.
int RankOf(const StreamCapability& capability) {
  if (!capability.caps || gst_caps_get_size(capability.caps.get()) == 0) return 0;
  const GstStructure* structure = gst_caps_get_structure(capability.caps.get(), 0);
  if (gst_structure_has_name(structure, "image/jpeg")) return kJpegRank;
  if (gst_structure_has_name(structure, "video/x-dv")) return kDvRank;
  if (gst_structure_has_name(structure, "video/x-bayer")) return kBayerRank;
  if (!gst_structure_has_name(structure, "video/x-raw")) return 0;
  const char* format = gst_structure_get_string(structure, "format");
  if (format == nullptr) return 0;
  for (const RawRank& raw : kRawRanks) {
    if (std::strcmp(raw.format, format) == 0) return raw.rank;
  }
  return kOddRgbRank;  // 16-bit RGB, deeper grey, and the other raw layouts
}

}  // namespace

void SortByV4l2Preference(std::vector<StreamCapability>& capabilities) {
  std::stable_sort(
      capabilities.begin(), capabilities.end(),
      [](const StreamCapability& a, const StreamCapability& b) { return RankOf(a) > RankOf(b); });
}

}  // namespace gst_media
