/*
 * Translates between capabilities and DirectShow media types. One direction builds a type with its
 * VIDEOINFOHEADER block, or describes a capability's limits; the other finds the capability that a
 * given type asks for, comparing fields NewMediaType fills in. Format blocks come from
 * CoTaskMemAlloc, so whoever ends up with a type must release its block with CoTaskMemFree.
 */
#include "backends/gstreamer/devices/video_media_type.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "backends/gstreamer/pixels/still_copy.h"

namespace gst_media {

namespace {

// Bits a second at the capability's rate, clamped to what the field holds.
template <class Field>
Field BitsPerSecond(const StreamCapability& capability) {
  // An interval of 0 means no known rate, so the bit rate is 0 too and the division below is
  // avoided.
  if (capability.frame_interval <= 0) return 0;
  // Computed in double because the product outgrows 32 bits. A 921600-byte frame every 333333
  // units gives about 221 million. A 1920 x 1080 RGB32 stream at 60 frames a second needs about
  // 3.98 billion, which fits a DWORD but is clamped for a LONG.
  const double bits = static_cast<double>(capability.image_bytes) * 8.0 * 1e7 /
                      static_cast<double>(capability.frame_interval);
  const double limit = static_cast<double>(std::numeric_limits<Field>::max());
  return static_cast<Field>(std::min(bits, limit));
}

BYTE* NewVideoInfo(const VIDEOINFOHEADER& header) {
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (block != nullptr) std::memcpy(block, &header, sizeof header);
  return block;
}

BITMAPINFOHEADER BitmapHeader(int width, int height, WORD bit_count, DWORD compression, DWORD image_bytes) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bit_count;
  header.biCompression = compression;
  header.biSizeImage = image_bytes;
  return header;
}

}  // namespace

AM_MEDIA_TYPE* NewMediaType(const StreamCapability& capability) {
  VIDEOINFOHEADER info{};
  info.dwBitRate = BitsPerSecond<DWORD>(capability);
  info.AvgTimePerFrame = capability.frame_interval;
  info.bmiHeader = BitmapHeader(capability.width, capability.height, capability.bit_count,
                                capability.compression, capability.image_bytes);

  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) return nullptr;
  *type = AM_MEDIA_TYPE{};
  type->pbFormat = NewVideoInfo(info);
  // The outer structure is released as well, so the caller gets either a complete type or null.
  if (type->pbFormat == nullptr) {
    CoTaskMemFree(type);
    return nullptr;
  }
  type->majortype = MEDIATYPE_Video;
  type->subtype = capability.subtype;
  type->bFixedSizeSamples = capability.compressed ? FALSE : TRUE;
  type->bTemporalCompression = capability.temporal ? TRUE : FALSE;
  // Zero stands for samples of varying size, in step with bFixedSizeSamples above.
  type->lSampleSize = capability.compressed ? 0 : capability.image_bytes;
  type->formattype = FORMAT_VideoInfo;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  return type;
}

void FillConfigCaps(const StreamCapability& capability, VIDEO_STREAM_CONFIG_CAPS* caps) {
  *caps = VIDEO_STREAM_CONFIG_CAPS{};
  const SIZE size{capability.width, capability.height};
  caps->guid = FORMAT_VideoInfo;
  caps->VideoStandard = 0;  // not an analogue standard
  // Every minimum equals its maximum because a capability is one size at one rate, with no
  // cropping or scaling to choose.
  caps->InputSize = size;
  caps->MinCroppingSize = size;
  caps->MaxCroppingSize = size;
  caps->CropGranularityX = 1;
  caps->CropGranularityY = 1;
  caps->CropAlignX = 1;
  caps->CropAlignY = 1;
  caps->MinOutputSize = size;
  caps->MaxOutputSize = size;
  caps->OutputGranularityX = 1;
  caps->OutputGranularityY = 1;
  caps->MinFrameInterval = capability.frame_interval;
  caps->MaxFrameInterval = capability.frame_interval;
  caps->MinBitsPerSecond = BitsPerSecond<LONG>(capability);
  caps->MaxBitsPerSecond = caps->MinBitsPerSecond;
}

// The type is written only once the block exists, so it is untouched on E_OUTOFMEMORY. A block it
// already holds is overwritten without being freed, so it must not own one.
HRESULT FillRgb24MediaType(int width, int height, REFERENCE_TIME frame_interval, AM_MEDIA_TYPE* type) {
  // Without the test a negative height would convert to a huge unsigned count.
  const std::size_t bytes = height > 0 ? BgrRowBytes(width) * static_cast<std::size_t>(height) : 0;
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = frame_interval;
  info.bmiHeader = BitmapHeader(width, height, 24, 0, static_cast<DWORD>(bytes));
  if (frame_interval > 0) {
    info.dwBitRate = static_cast<DWORD>(std::min(static_cast<double>(bytes) * 8.0 * 1e7 / frame_interval,
                                                 static_cast<double>(std::numeric_limits<DWORD>::max())));
  }
  BYTE* block = NewVideoInfo(info);
  if (block == nullptr) return E_OUTOFMEMORY;
  *type = AM_MEDIA_TYPE{};
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_RGB24;
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = static_cast<ULONG>(bytes);
  type->formattype = FORMAT_VideoInfo;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = block;
  return S_OK;
}

// Gives the index of the first match, or -1 when the type has no full VIDEOINFOHEADER or matches
// nothing.
int FindCapability(const std::vector<StreamCapability>& capabilities, const AM_MEDIA_TYPE& type) {
  if (type.formattype != FORMAT_VideoInfo || type.pbFormat == nullptr ||
      type.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return -1;
  }
  // GUID_NULL is accepted as a major type left open.
  if (type.majortype != MEDIATYPE_Video && type.majortype != GUID_NULL) return -1;
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof info);  // the block need not be aligned
  for (std::size_t i = 0; i < capabilities.size(); ++i) {
    const StreamCapability& capability = capabilities[i];
    // Height is compared with its sign, so a negative one never matches a positive capability. An
    // interval of 0 takes the first entry of that subtype and size; any other must be equal to the
    // unit, so 333334 does not find 333333.
    if (capability.subtype == type.subtype && capability.width == info.bmiHeader.biWidth &&
        capability.height == info.bmiHeader.biHeight &&
        (info.AvgTimePerFrame == 0 || info.AvgTimePerFrame == capability.frame_interval)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace gst_media
