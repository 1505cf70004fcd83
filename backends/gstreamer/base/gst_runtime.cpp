#include "backends/gstreamer/base/gst_runtime.h"

#include <mutex>

GST_DEBUG_CATEGORY_STATIC(viewer_media_category);

namespace gst_media {

namespace {
std::once_flag started;
}  // namespace

void EnsureGstreamer() {
  std::call_once(started, [] {
    // GStreamer 1.22's V4L2 source leaves its buffer pool, and with it a
    // descriptor of the device, alive after each stream when it "orphans" the
    // pool's buffers at stop (drivers that allow it, vivid and uvcvideo among
    // them): one descriptor more per Open and Close. Draining the pool at stop
    // instead, the behaviour for drivers without orphaning, frees both.
    // GStreamer 1.26 frees them itself. Set before the plugin runs; a setting
    // of the user's own is kept.
    guint major = 0, minor = 0, micro = 0, nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    if (major == 1 && minor < 26) g_setenv("GST_V4L2_FORCE_DRAIN", "1", FALSE);
    // libcamera's device provider logs at INFO each time it starts its camera
    // manager, onto the standard error where the viewer says why something
    // failed: its warnings and errors still come. A level of the user's own
    // is kept. Set before any plugin loads (libcamera reads it once, when it
    // is loaded).
    g_setenv("LIBCAMERA_LOG_LEVELS", "*:WARN", FALSE);
    gst_init(nullptr, nullptr);
    // The viewer's own plugin folder holds the virtual devices when their
    // package is installed; without it only the system's plugins are seen.
    if (g_file_test(VIEWER_PLUGIN_DIR, G_FILE_TEST_IS_DIR)) {
      gst_registry_scan_path(gst_registry_get(), VIEWER_PLUGIN_DIR);
    }
    GST_DEBUG_CATEGORY_INIT(viewer_media_category, "viewer-media", 0, "capture viewer media backend");
  });
}

GstDebugCategory* MediaDebugCategory() { return viewer_media_category; }

}  // namespace gst_media
