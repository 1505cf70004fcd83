// GStreamer's headers for this backend, always after the platform's: GLib
// defines TRUE and FALSE as macros, which must not reach the platform's own
// constants of those names.
#pragma once

#include "platform/com.h"
// (after com.h)
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>
