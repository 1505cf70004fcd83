// Finding the crossbar of a capture source.
#pragma once

#include "backends/gstreamer/capture_source.h"
#include "platform/dshow.h"

namespace gst_media {

// S_OK and one crossbar reference (the caller's) in *crossbar for a V4L2
// device with a choice of inputs, or a source element with an "input"
// enumeration; E_NOINTERFACE and null otherwise.
HRESULT FindCrossbar(const CaptureSource& source, IAMCrossbar** crossbar);

}  // namespace gst_media
