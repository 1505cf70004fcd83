// GStreamer's one-time start-up for this process, made by whichever backend
// object needs it first.
#pragma once

#include "backends/gstreamer/base/gst_headers.h"

namespace gst_media {

// Initialises GStreamer the first time it is called, with the plugins of the
// viewer's own plugin folder (VIEWER_PLUGIN_DIR) where that folder exists;
// later calls do nothing. Safe from any thread.
void EnsureGstreamer();

// The backend's debug category ("viewer-media"), valid after EnsureGstreamer.
GstDebugCategory* MediaDebugCategory();

}  // namespace gst_media

#define MEDIA_WARNING(...) GST_CAT_WARNING(::gst_media::MediaDebugCategory(), __VA_ARGS__)
#define MEDIA_INFO(...) GST_CAT_INFO(::gst_media::MediaDebugCategory(), __VA_ARGS__)
#define MEDIA_DEBUG(...) GST_CAT_DEBUG(::gst_media::MediaDebugCategory(), __VA_ARGS__)
