/*
 * Initialises GStreamer and the backend's debug category once per process, whichever thread asks
 * first; the category accessor triggers neither, so EnsureGstreamer has to come before it.
 */
#include "backends/gstreamer/gst_runtime.h"

#include <mutex>

GST_DEBUG_CATEGORY_STATIC(viewer_media_category);

namespace gst_media {

namespace {
std::once_flag started;
}  // namespace

void EnsureGstreamer() {
  std::call_once(started, [] {
    gst_init(nullptr, nullptr);
    GST_DEBUG_CATEGORY_INIT(viewer_media_category, "viewer-media", 0, "capture viewer media backend");
  });
}

GstDebugCategory* MediaDebugCategory() { return viewer_media_category; }

}  // namespace gst_media
