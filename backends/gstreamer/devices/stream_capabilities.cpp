/*
 * Turns a device's caps into a flat list of capabilities. Each structure in system memory is read
 * into formats, sizes and rates, and every combination of them becomes an entry with its own fixed
 * caps. The readers answer with nothing for values they cannot use, so a structure without a known
 * format or a usable size adds no entries, while one without a rate still adds them with interval
 * 0. Entries keep the order of structures, then formats, sizes and rates, which matters to
 * searches that stop at the first match.
 */
#include "backends/gstreamer/devices/stream_capabilities.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "backends/gstreamer/base/gst_headers.h"

namespace gst_media {

namespace {

// Bounds how many items of one caps list are looked at, be they sides, rates or formats. Unusable
// items count towards it, and later ones are ignored.
constexpr std::size_t kMaxListValues = 32;
// This bound also keeps the size arithmetic within 32 bits: 16384 x 16384 x 3 is 805306368, which
// a DWORD holds.
constexpr int kMaxSide = 16384;

struct FrameSize {
  int width;
  int height;
  bool picked = false;  // from a range of the device's, not a size it lists
};

// The sizes a range of sizes is narrowed to, largest first; 640 x 480 is among
// them so that the viewer's size is offered wherever the device can make it.
constexpr FrameSize kCommonSizes[] = {
    {1920, 1080}, {1280, 960}, {1280, 720}, {1024, 768}, {960, 540}, {800, 600},
    {640, 480},   {640, 360},  {352, 288},  {320, 240},  {176, 144}, {160, 120},
};

// The values one side of the frame may take: listed values, or a range of the
// multiples of its step (GStreamer's stepped ranges start on a multiple).
struct Side {
  // When this is not empty it alone decides, and min, max and step are not consulted.
  std::vector<int> listed;
  int min = 0;
  int max = 0;
  int step = 1;

  bool Admits(int value) const {
    if (!listed.empty()) return std::find(listed.begin(), listed.end(), value) != listed.end();
    return value >= min && value <= max && value % step == 0;
  }
  int Largest() const {
    if (!listed.empty()) return *std::max_element(listed.begin(), listed.end());
    // Rounds down to a multiple of the step, which matters once the top has been clamped: with
    // step 48, a top of 16384 gives 16368.
    return max - max % step;
  }
};

bool UsableSide(int value) { return value > 0 && value <= kMaxSide; }

// Brings the three ways caps can state a side into one form: a single integer becomes a list of
// one, a range is clamped to 1..kMaxSide, and a list keeps its usable integers. Gives nothing for
// a missing field, another type, or when no usable value remains.
std::optional<Side> ReadSide(const GValue* value) {
  if (value == nullptr) return std::nullopt;
  Side side;
  if (G_VALUE_HOLDS_INT(value)) {
    if (UsableSide(g_value_get_int(value))) side.listed.push_back(g_value_get_int(value));
  } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
    side.min = std::max(1, gst_value_get_int_range_min(value));
    side.max = std::min(kMaxSide, gst_value_get_int_range_max(value));
    side.step = std::max(1, gst_value_get_int_range_step(value));
    // Clamping can turn a range inside out: 20000 to 30000 becomes min 20000, max 16384, so no
    // usable side is left.
    if (side.max < side.min) return std::nullopt;
  } else if (GST_VALUE_HOLDS_LIST(value)) {
    const guint count = std::min<guint>(gst_value_list_get_size(value), kMaxListValues);
    for (guint i = 0; i < count; ++i) {
      const GValue* item = gst_value_list_get_value(value, i);
      if (G_VALUE_HOLDS_INT(item) && UsableSide(g_value_get_int(item))) {
        side.listed.push_back(g_value_get_int(item));
      }
    }
  } else {
    return std::nullopt;
  }
  // A range that got this far has a max of at least 1, so this catches only a single value or a
  // list with nothing usable in it.
  if (side.listed.empty() && side.max == 0) return std::nullopt;
  return side;
}

std::vector<FrameSize> SizesOf(const GstStructure* structure) {
  const std::optional<Side> width = ReadSide(gst_structure_get_value(structure, "width"));
  const std::optional<Side> height = ReadSide(gst_structure_get_value(structure, "height"));
  if (!width || !height) return {};
  std::vector<FrameSize> sizes;
  // With both sides listed, each width is paired with each height and the sizes count as the
  // device's own, so picked stays false. Width 640 with heights 480 and 360 gives 640 x 480 and
  // 640 x 360.
  if (!width->listed.empty() && !height->listed.empty()) {
    for (int w : width->listed) {
      for (int h : height->listed) sizes.push_back({w, h});
    }
    return sizes;
  }
  // One side being a range is enough to come here, and a listed side then acts as a filter. Widths
  // 1 to 1000 with heights 1 to 500 give 640 x 480 and the smaller common sizes, but not 960 x
  // 540.
  for (const FrameSize& common : kCommonSizes) {
    if (width->Admits(common.width) && height->Admits(common.height))
      sizes.push_back({common.width, common.height, true});
  }
  // Keeps a device with unusual limits from vanishing: widths 100 to 150 with heights 50 to 100
  // admit no common size and give 150 x 100.
  if (sizes.empty()) sizes.push_back({width->Largest(), height->Largest(), true});
  return sizes;
}

struct Rate {
  int numerator;
  int denominator;
};

// Compares by cross-multiplying, which is exact and needs positive denominators; 64 bits hold the
// products of two ints. For 30000/1001 against 30/1 it compares 30000 with 30030, so the first is
// slower. Equal rates are not faster than each other, as sorting requires.
bool Faster(const Rate& a, const Rate& b) {
  return std::int64_t{a.numerator} * b.denominator > std::int64_t{b.numerator} * a.denominator;
}

std::optional<Rate> ReadFraction(const GValue* value) {
  if (!GST_VALUE_HOLDS_FRACTION(value)) return std::nullopt;
  return Rate{gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)};
}

// One rate of a range: its top, the fastest the device offers, where that is
// a rate a camera runs at. A driver that does not say gives a range up to
// 2147483647/1, which is none: then the fastest common camera rate in the
// range, else its bottom.
std::optional<Rate> RateInRange(const GValue* range) {
  static constexpr Rate kFastestReal = {1000, 1};
  static constexpr Rate kCameraRates[] = {{60, 1}, {50, 1}, {30, 1}, {25, 1}, {24, 1},
                                          {20, 1}, {15, 1}, {10, 1}, {5, 1},  {1, 1}};
  const std::optional<Rate> low = ReadFraction(gst_value_get_fraction_range_min(range));
  const std::optional<Rate> high = ReadFraction(gst_value_get_fraction_range_max(range));
  if (!low || !high) return std::nullopt;
  // A top of exactly 1000/1 still counts as real. Past this line the top is above every rate in
  // the table, so only the bottom needs testing: a bottom of 0/1 gives 60/1, while a bottom of
  // 90/1 passes over the whole table and is returned itself.
  if (!Faster(*high, kFastestReal)) return high;
  for (const Rate& rate : kCameraRates) {
    if (!Faster(*low, rate)) return rate;
  }
  return low;
}

std::optional<Rate> ReadRate(const GValue* value) {
  if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) return RateInRange(value);
  return ReadFraction(value);
}

// The rates to offer, highest first: the format selection takes the first
// capability of a size, and devices list their rates slowest first. Empty when
// the structure gives none (the caps then leave the rate to the device).
std::vector<Rate> RatesOf(const GstStructure* structure) {
  const GValue* value = gst_structure_get_value(structure, "framerate");
  if (value == nullptr) return {};
  std::vector<Rate> rates;
  if (GST_VALUE_HOLDS_LIST(value)) {
    const guint count = std::min<guint>(gst_value_list_get_size(value), kMaxListValues);
    for (guint i = 0; i < count; ++i) {
      // Items that are neither a fraction nor a fraction range are dropped. If none is left, the
      // result is the same as for a structure without a rate.
      if (std::optional<Rate> rate = ReadRate(gst_value_list_get_value(value, i))) rates.push_back(*rate);
    }
  } else if (std::optional<Rate> rate = ReadRate(value)) {
    rates.push_back(*rate);
  }
  // Equal rates keep the device's order, and duplicates are not removed.
  std::stable_sort(rates.begin(), rates.end(), Faster);
  return rates;
}

// Frame time in 100 ns units, rounded to the nearest by adding half the divisor: 30/1 gives
// 333333, and 30000/1001 gives 333667 rather than 333666. A rate of 0/1, GStreamer's variable
// rate, gives 0 instead of dividing by zero.
REFERENCE_TIME IntervalOf(const Rate& rate) {
  if (rate.numerator <= 0 || rate.denominator <= 0) return 0;
  const std::int64_t units = std::int64_t{10'000'000} * rate.denominator;
  return (units + rate.numerator / 2) / rate.numerator;
}

GUID FourccSubtype(guint32 fourcc) {
  GUID subtype = MEDIASUBTYPE_YUY2;  // every FOURCC subtype shares YUY2's tail
  subtype.Data1 = fourcc;
  return subtype;
}

// Taking an array of five lets only literals of four characters and their terminator compile, so
// "Y16 " needs its trailing space.
constexpr guint32 Fourcc(const char (&code)[5]) {
  return GST_MAKE_FOURCC(code[0], code[1], code[2], code[3]);
}

// What a capability of one format says about itself, apart from its size.
struct FormatDescription {
  GUID subtype;
  DWORD compression;
  WORD bit_count;
  bool compressed;
  bool temporal;
  std::string caps_name;
  std::string caps_format;      // empty for compressed formats
  GstVideoFormat video_format;  // UNKNOWN for Bayer and compressed formats
};

FormatDescription DescribeFourcc(guint32 fourcc, WORD bit_count, const char* caps_name,
                                 std::string caps_format, GstVideoFormat video_format) {
  return FormatDescription{FourccSubtype(fourcc),  fourcc,      bit_count, false, false, caps_name,
                           std::move(caps_format), video_format};
}

WORD BitsPerPixel(GstVideoFormat format) {
  const GstVideoFormatInfo* info = gst_video_format_get_info(format);
  if (info == nullptr) return 0;
  // Sixteenths of a bit, so that subsampled components add up exactly.
  unsigned sixteenths = 0;
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(info); ++c) {
    // Each shift halves a component's share once per halved direction. For I420 the luma adds 128
    // and each chroma plane 128 >> 2 = 32, so 192 / 16 gives 12 bits.
    sixteenths += (GST_VIDEO_FORMAT_INFO_DEPTH(info, c) * 16u) >>
                  (GST_VIDEO_FORMAT_INFO_W_SUB(info, c) + GST_VIDEO_FORMAT_INFO_H_SUB(info, c));
  }
  return static_cast<WORD>(sixteenths / 16);
}

// The code for a raw format that GStreamer gives no FOURCC: the one V4L2 or
// DirectShow uses where there is one, else "G" and its three-digit number.
guint32 RawFormatCode(GstVideoFormat format) {
  struct Known {
    GstVideoFormat format;
    guint32 code;
  };
  static constexpr Known known[] = {
      {GST_VIDEO_FORMAT_GRAY8, Fourcc("Y800")}, {GST_VIDEO_FORMAT_GRAY16_LE, Fourcc("Y16 ")},
      {GST_VIDEO_FORMAT_RGB, Fourcc("RGB3")},   {GST_VIDEO_FORMAT_RGB16, Fourcc("RGBP")},
      {GST_VIDEO_FORMAT_RGB15, Fourcc("RGBO")}, {GST_VIDEO_FORMAT_RGBx, Fourcc("XB24")},
  };
  for (const Known& entry : known) {
    if (entry.format == format) return entry.code;
  }
  // The remainder keeps the number to three digits, padded with zeros: format number 25 becomes
  // "G025".
  const unsigned number = static_cast<unsigned>(format) % 1000;
  return GST_MAKE_FOURCC('G', '0' + number / 100, '0' + number / 10 % 10, '0' + number % 10);
}

std::optional<FormatDescription> DescribeRaw(const char* name) {
  const GstVideoFormat format = gst_video_format_from_string(name);
  if (format == GST_VIDEO_FORMAT_UNKNOWN || format == GST_VIDEO_FORMAT_ENCODED) return std::nullopt;
  // BGR and BGRx have the byte order of DirectShow's RGB24 and RGB32, so they take those subtypes
  // with compression 0 and must be picked out before a FOURCC is sought.
  if (format == GST_VIDEO_FORMAT_BGR) {
    return FormatDescription{MEDIASUBTYPE_RGB24, 0, 24, false, false, "video/x-raw", name, format};
  }
  if (format == GST_VIDEO_FORMAT_BGRx) {
    return FormatDescription{MEDIASUBTYPE_RGB32, 0, 32, false, false, "video/x-raw", name, format};
  }
  guint32 fourcc = gst_video_format_to_fourcc(format);
  // Zero means GStreamer has no FOURCC for the format; the fallback never gives zero, so
  // compression 0 stays reserved for the two RGB types above.
  if (fourcc == 0) fourcc = RawFormatCode(format);
  return DescribeFourcc(fourcc, BitsPerPixel(format), "video/x-raw", name, format);
}

// 8-bit Bayer, named by the colours of its first two rows' first two pixels.
std::optional<FormatDescription> DescribeBayer(const char* name) {
  struct Pattern {
    const char* name;
    guint32 code;
  };
  static constexpr Pattern patterns[] = {
      {"bggr", Fourcc("BA81")}, {"gbrg", Fourcc("GBRG")}, {"grbg", Fourcc("GRBG")}, {"rggb", Fourcc("RGGB")}};
  for (const Pattern& pattern : patterns) {
    if (g_strcmp0(name, pattern.name) == 0) {
      // The UNKNOWN video format is what later sends Bayer to the padded-row size rule in
      // ImageBytes instead of GstVideoInfo.
      return DescribeFourcc(pattern.code, 8, "video/x-bayer", name, GST_VIDEO_FORMAT_UNKNOWN);
    }
  }
  return std::nullopt;
}

std::optional<FormatDescription> DescribeCompressed(const GstStructure* structure) {
  struct Codec {
    const char* caps_name;
    GUID subtype;
    bool temporal;
  };
  static const Codec codecs[] = {
      {"image/jpeg", MEDIASUBTYPE_MJPG, false},
      {"video/x-h264", FourccSubtype(Fourcc("H264")), true},
      {"video/x-h265", FourccSubtype(Fourcc("HEVC")), true},
      {"video/x-vp8", FourccSubtype(Fourcc("VP80")), true},
      {"video/x-vp9", FourccSubtype(Fourcc("VP90")), true},
  };
  for (const Codec& codec : codecs) {
    if (gst_structure_has_name(structure, codec.caps_name)) {
      // The compression is read back from the subtype, so the two cannot disagree. The 24 bits
      // match the three bytes a pixel that ImageBytes allows for a compressed frame.
      return FormatDescription{codec.subtype,  codec.subtype.Data1, 24, true,
                               codec.temporal, codec.caps_name,     "", GST_VIDEO_FORMAT_UNKNOWN};
    }
  }
  return std::nullopt;
}

std::vector<FormatDescription> FormatsOf(const GstStructure* structure) {
  // Compressed formats are settled by the structure's name alone; the others also need its
  // "format" field, and give nothing without it.
  if (std::optional<FormatDescription> compressed = DescribeCompressed(structure)) return {*compressed};
  auto describe = gst_structure_has_name(structure, "video/x-raw")     ? &DescribeRaw
                  : gst_structure_has_name(structure, "video/x-bayer") ? &DescribeBayer
                                                                       : nullptr;
  if (describe == nullptr) return {};
  const GValue* value = gst_structure_get_value(structure, "format");
  if (value == nullptr) return {};
  std::vector<FormatDescription> formats;
  // An unknown name is passed over by itself, so the other formats in the same list are still
  // offered.
  auto add = [&formats, describe](const GValue* item) {
    if (!G_VALUE_HOLDS_STRING(item) || g_value_get_string(item) == nullptr) return;
    if (std::optional<FormatDescription> format = describe(g_value_get_string(item))) {
      formats.push_back(std::move(*format));
    }
  };
  if (GST_VALUE_HOLDS_LIST(value)) {
    const guint count = std::min<guint>(gst_value_list_get_size(value), kMaxListValues);
    for (guint i = 0; i < count; ++i) add(gst_value_list_get_value(value, i));
  } else {
    add(value);
  }
  return formats;
}

// Gives nothing when GStreamer rejects the size or the frame does not fit 32 bits; the caller then
// leaves out just that format and size.
std::optional<DWORD> ImageBytes(const FormatDescription& format, const FrameSize& size) {
  const auto width = static_cast<DWORD>(size.width);
  const auto height = static_cast<DWORD>(size.height);
  // Must come before the UNKNOWN test, which compressed formats would pass too. 640 x 480 allows
  // 921600 bytes.
  if (format.compressed) return width * height * 3;
  // One byte a pixel, rows padded to 4 bytes as bayer2rgb reads them.
  if (format.video_format == GST_VIDEO_FORMAT_UNKNOWN) return (width + 3) / 4 * 4 * height;
  GstVideoInfo info;
  if (!gst_video_info_set_format(&info, format.video_format, static_cast<guint>(size.width),
                                 static_cast<guint>(size.height)) ||
      info.size > G_MAXUINT32) {
    return std::nullopt;
  }
  return static_cast<DWORD>(info.size);
}

// A null rate leaves the framerate field out, so the caps do not constrain it.
GstPtr<GstCaps> FixedCaps(const FormatDescription& format, const FrameSize& size, const Rate* rate) {
  GstStructure* structure = gst_structure_new(format.caps_name.c_str(), "width", G_TYPE_INT, size.width,
                                              "height", G_TYPE_INT, size.height, nullptr);
  if (!format.caps_format.empty()) {
    gst_structure_set(structure, "format", G_TYPE_STRING, format.caps_format.c_str(), nullptr);
  }
  if (rate != nullptr) {
    gst_structure_set(structure, "framerate", GST_TYPE_FRACTION, rate->numerator, rate->denominator, nullptr);
  }
  GstCaps* caps = gst_caps_new_empty();
  // The caps take ownership of the structure here, so it must not be freed separately.
  gst_caps_append_structure(caps, structure);
  return Adopt(caps);
}

// Asks for equality, so a structure with other memory, such as DMABuf, or with additional features
// is left out.
bool InSystemMemory(const GstCaps* caps, guint index) {
  GstCapsFeatures* features = gst_caps_get_features(caps, index);
  return features == nullptr || gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
}

}  // namespace

std::vector<StreamCapability> ExpandCapabilities(const GstCaps* caps) {
  std::vector<StreamCapability> capabilities;
  // ANY caps name no structures, so there is nothing to expand.
  if (caps == nullptr || gst_caps_is_any(caps)) return capabilities;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    if (!InSystemMemory(caps, i)) continue;
    const GstStructure* structure = gst_caps_get_structure(caps, i);
    const std::vector<FormatDescription> formats = FormatsOf(structure);
    if (formats.empty()) continue;
    const std::vector<FrameSize> sizes = SizesOf(structure);
    const std::vector<Rate> rates = RatesOf(structure);
    for (const FormatDescription& format : formats) {
      for (const FrameSize& size : sizes) {
        const std::optional<DWORD> image_bytes = ImageBytes(format, size);
        if (!image_bytes) continue;
        auto add = [&](const Rate* rate) {
          // Once the limit is reached the loops run on without adding, so what is kept is the
          // front of the list in the device's order.
          if (capabilities.size() >= kMaxCapabilities) return;
          capabilities.push_back(StreamCapability{format.subtype, format.compression, format.bit_count,
                                                  format.compressed, format.temporal, size.width, size.height,
                                                  rate != nullptr ? IntervalOf(*rate) : 0, *image_bytes,
                                                  FixedCaps(format, size, rate), size.picked});
        };
        // Just one of these two lines adds anything. Two formats, three sizes and two rates give
        // 12 entries; without rates they give 6.
        if (rates.empty()) add(nullptr);
        for (const Rate& rate : rates) add(&rate);
      }
    }
  }
  return capabilities;
}

}  // namespace gst_media
