// Media type records and configuration structures for video capabilities.
#pragma once

#include <vector>

#include "backends/gstreamer/devices/stream_capabilities.h"
#include "platform/dshow.h"

namespace gst_media {

// A new record from CoTaskMemAlloc, with a FORMAT_VideoInfo block of its own
// (VIDEOINFOHEADER, positive height), describing the capability. The caller
// owns both and frees the block, then the record. Null when memory runs out.
AM_MEDIA_TYPE* NewMediaType(const StreamCapability& capability);

// Writes the configuration structure of the capability.
void FillConfigCaps(const StreamCapability& capability, VIDEO_STREAM_CONFIG_CAPS* caps);

// Fills the caller's record with 24-bit RGB video of the given size as the
// grabber delivers it (rows bottom-up, each padded to 4 bytes); the new format
// block belongs to the caller. E_OUTOFMEMORY when it cannot be allocated.
HRESULT FillRgb24MediaType(int width, int height, REFERENCE_TIME frame_interval, AM_MEDIA_TYPE* type);

// The index of the capability that a media type asks for: FORMAT_VideoInfo with
// a whole VIDEOINFOHEADER, the same subtype, width and height, and the same
// frame interval unless the type gives none (0). -1 when no capability matches.
int FindCapability(const std::vector<StreamCapability>& capabilities, const AM_MEDIA_TYPE& type);

}  // namespace gst_media
