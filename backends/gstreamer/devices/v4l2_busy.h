// Whether another program streams from the V4L2 device that a source element
// has open. Opening a V4L2 node succeeds however many programs have it open;
// only setting a format shows that another one holds the device's buffers.
#pragma once

#include "backends/gstreamer/base/gst_headers.h"

namespace gst_media {

// True when the element is a V4L2 source with its device open (READY or above)
// and the device refuses to be set to its own current format because another
// file handle streams from it. Changes nothing on a device that is free.
bool V4l2DeviceBusy(GstElement* source);

}  // namespace gst_media
