#include "backends/gstreamer/devices/camera_copies.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>

namespace gst_media {

namespace {

constexpr std::string_view kV4l2Provider = "v4l2deviceprovider";
constexpr std::string_view kLibcameraProvider = "libcameraprovider";

std::string TextProperty(GstDevice* device, const char* name) {
  GstPtr<GstStructure> properties = Adopt(gst_device_get_properties(device));
  const char* value = properties ? gst_structure_get_string(properties.get(), name) : nullptr;
  return value != nullptr ? value : "";
}

guint NumberProperty(GstDevice* device, const char* name) {
  GstPtr<GstStructure> properties = Adopt(gst_device_get_properties(device));
  guint value = 0;
  if (properties) gst_structure_get_uint(properties.get(), name, &value);
  return value;
}

std::string DisplayName(GstDevice* device) {
  gchar* name = gst_device_get_display_name(device);
  std::string text = name != nullptr ? name : "";
  g_free(name);
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// How other providers' devices name a device: "v4l2:<node>" or
// "libcamera:<camera id>"; empty for any other.
std::string Identity(const ProvidedDevice& listed) {
  if (listed.provider == kV4l2Provider) {
    const std::string path = TextProperty(listed.device.get(), "device.path");
    return path.empty() ? "" : "v4l2:" + path;
  }
  if (listed.provider == kLibcameraProvider) return "libcamera:" + DisplayName(listed.device.get());
  return "";
}

// The devices a device stands for, as its properties name them (PipeWire's
// nodes name the V4L2 node or libcamera camera they stream from).
std::set<std::string> Named(GstDevice* device) {
  std::set<std::string> named;
  const std::string v4l2_path = TextProperty(device, "api.v4l2.path");
  if (!v4l2_path.empty()) named.insert("v4l2:" + v4l2_path);
  const std::string camera = TextProperty(device, "api.libcamera.path");
  if (!camera.empty()) named.insert("libcamera:" + camera);
  const std::string object = TextProperty(device, "object.path");
  if (object.rfind("v4l2:", 0) == 0 || object.rfind("libcamera:", 0) == 0) named.insert(object);
  return named;
}

// A V4L2 node that its media controller ties into a larger camera.
bool MediaControllerNode(const ProvidedDevice& listed) {
  return listed.provider == kV4l2Provider &&
         (NumberProperty(listed.device.get(), "v4l2.device.device_caps") & V4L2_CAP_IO_MC) != 0;
}

// "vvvv:pppp", the USB vendor and product of a V4L2 node as udev tells them.
std::string V4l2UsbId(GstDevice* device) {
  const std::string vendor = TextProperty(device, "device.vendor.id");
  const std::string product = TextProperty(device, "device.product.id");
  if (vendor.empty() || product.empty()) return "";
  return Lower(vendor + ":" + product);
}

// The same for a libcamera camera of a USB webcam, whose id ends in
// "-vvvv:pppp"; empty for any other camera.
std::string LibcameraUsbId(const std::string& camera_id) {
  constexpr std::size_t kLength = 9;  // "vvvv:pppp"
  if (camera_id.size() <= kLength || camera_id[camera_id.size() - kLength - 1] != '-') return "";
  const std::string id = Lower(camera_id.substr(camera_id.size() - kLength));
  for (std::size_t i = 0; i < kLength; ++i) {
    if (i == 4 ? id[i] != ':' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return "";
  }
  return id;
}

}  // namespace

std::vector<GstPtr<GstDevice>> WithoutCopies(std::vector<ProvidedDevice> listed,
                                             const std::map<std::string, std::set<std::string>>& hidden) {
  std::map<std::string, std::set<std::string>> named_by;  // provider: the devices its devices name
  std::set<std::string> listing;                          // the providers that listed a device
  std::set<std::string> webcams;                          // the V4L2 nodes' USB ids
  for (const ProvidedDevice& each : listed) {
    listing.insert(each.provider);
    std::set<std::string> named = Named(each.device.get());
    named_by[each.provider].insert(named.begin(), named.end());
    if (each.provider == kV4l2Provider) {
      const std::string usb = V4l2UsbId(each.device.get());
      if (!usb.empty()) webcams.insert(usb);
    }
  }
  auto offers = [&](const std::string& hider, const ProvidedDevice& device) {
    if (listing.count(hider) == 0) return false;
    if (hider == kLibcameraProvider) return MediaControllerNode(device);
    const std::set<std::string>& named = named_by[hider];
    return named.empty() || named.count(Identity(device)) > 0;
  };
  auto copy = [&](const ProvidedDevice& device) {
    for (const auto& [hider, hides] : hidden) {
      if (hider != device.provider && hides.count(device.provider) > 0 && offers(hider, device)) return true;
    }
    return device.provider == kLibcameraProvider &&
           webcams.count(LibcameraUsbId(DisplayName(device.device.get()))) > 0;
  };
  std::vector<GstPtr<GstDevice>> kept;
  for (ProvidedDevice& each : listed) {
    if (!copy(each)) kept.push_back(std::move(each.device));
  }
  return kept;
}

}  // namespace gst_media
