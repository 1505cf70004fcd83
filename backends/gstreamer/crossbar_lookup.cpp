/*
 * Picks the kind of crossbar by the source's device: a V4L2 device with a known node gets one made
 * for that node, and any other source gets one made from its element alone. A null from either
 * Create becomes E_NOINTERFACE.
 */
#include "backends/gstreamer/crossbar_lookup.h"

#include <string>

#include "backends/gstreamer/property_crossbar.h"
#include "backends/gstreamer/v4l2_crossbar.h"

namespace gst_media {

namespace {

// The device node of a V4L2 device, empty for any other.
std::string V4l2DevicePath(GstDevice* device) {
  GstPtr<GstStructure> properties = Adopt(gst_device_get_properties(device));
  if (!properties) return {};
  const char* api = gst_structure_get_string(properties.get(), "device.api");
  const char* path = gst_structure_get_string(properties.get(), "device.path");
  if (api == nullptr || path == nullptr || g_strcmp0(api, "v4l2") != 0) return {};
  // Copied into the string before properties releases the structure that owns the characters.
  return path;
}

}  // namespace

HRESULT FindCrossbar(const CaptureSource& source, IAMCrossbar** crossbar) {
  *crossbar = nullptr;
  const std::string path = V4l2DevicePath(source.Device());
  if (!path.empty()) {
    *crossbar = V4l2Crossbar::Create(source.Element(), path);
  } else {
    *crossbar = PropertyCrossbar::Create(source.Element());
  }
  return *crossbar != nullptr ? S_OK : E_NOINTERFACE;
}

}  // namespace gst_media
