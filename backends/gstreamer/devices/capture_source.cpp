/*
 * Binds a device to its source element and to the list of formats it can deliver. Create builds
 * that list and puts it in its final order before the object exists, because SelectFormat
 * remembers its choice as an index into it. OutputCapability then reports the chosen entry, or the
 * first one while nothing is chosen.
 */
#include "backends/gstreamer/devices/capture_source.h"

#include "backends/gstreamer/base/failure_report.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/devices/v4l2_format_order.h"
#include "backends/gstreamer/devices/video_media_type.h"

namespace gst_media {

namespace {

bool IsV4l2Device(GstDevice* device) {
  GstPtr<GstStructure> properties = Adopt(gst_device_get_properties(device));
  // g_strcmp0 accepts null, so a device without this property simply compares unequal.
  return properties && g_strcmp0(gst_structure_get_string(properties.get(), "device.api"), "v4l2") == 0;
}

// libcamera validates every configuration it is asked for and adjusts it to
// what the camera's pipeline makes, whatever sizes it listed.
bool IsLibcameraSource(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "libcamerasrc") == 0;
}

}  // namespace

CaptureSource::CaptureSource(GstPtr<GstDevice> device, GstPtr<GstElement> element,
                             std::vector<StreamCapability> capabilities)
    : device_(std::move(device)), element_(std::move(element)), capabilities_(std::move(capabilities)) {}

std::shared_ptr<CaptureSource> CaptureSource::Create(GstDevice* device) {
  // A new element comes with a floating reference, which must be sunk to become one this holder
  // owns.
  GstPtr<GstElement> element = SinkObject(gst_device_create_element(device, nullptr));
  if (!element) {
    ReportFailure("bind", DeviceLabel(device), "the device made no source element");
    return nullptr;
  }
  GstPtr<GstCaps> caps = Adopt(gst_device_get_caps(device));
  std::vector<StreamCapability> capabilities = ExpandCapabilities(caps.get());
  // The order matters beyond display: the front entry is the format used when none is selected.
  if (IsV4l2Device(device)) SortByV4l2Preference(capabilities);
  if (IsLibcameraSource(element.get())) {
    for (StreamCapability& capability : capabilities) capability.size_adjustable = true;
  }
  MEDIA_INFO("%zu capabilities from %" GST_PTR_FORMAT, capabilities.size(), caps.get());
  // device is only borrowed, so the source takes a reference of its own to outlive the caller's.
  return std::shared_ptr<CaptureSource>(
      new CaptureSource(RefObject(device), std::move(element), std::move(capabilities)));
}

HRESULT CaptureSource::SelectFormat(const AM_MEDIA_TYPE& type) {
  // Once rendered_ is set the format is fixed, and even a type from the list is refused.
  if (rendered_) return VFW_E_WRONG_STATE;
  const int index = FindCapability(capabilities_, type);
  // An unknown type returns before selected_ is touched, so the earlier choice stands.
  if (index < 0) return VFW_E_INVALIDMEDIATYPE;
  selected_ = index;
  MEDIA_INFO("format %" GST_PTR_FORMAT, capabilities_[static_cast<std::size_t>(index)].caps.get());
  return S_OK;
}

const StreamCapability* CaptureSource::OutputCapability() const {
  // A negative selected_ means no choice was made; the result is null only when the list is empty
  // too, and it points into this object's own list.
  if (selected_ >= 0) return &capabilities_[static_cast<std::size_t>(selected_)];
  return capabilities_.empty() ? nullptr : &capabilities_.front();
}

}  // namespace gst_media
