/*
 * Answers crossbar queries from a fixed list of inputs, leaving the actual switching and reading
 * of the device to the derived classes through Select and CurrentValue. Pin indexes are positions
 * in that list, while the device is addressed by each entry's value. The free functions choose the
 * kind of crossbar by whether the device reports a V4L2 node.
 */
#include "backends/gstreamer/objects/crossbar.h"

#include <string>

#include "backends/gstreamer/objects/property_crossbar.h"
#include "backends/gstreamer/objects/v4l2_crossbar.h"

namespace gst_media {

HRESULT InputCrossbar::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object, {{{IID_IAMCrossbar}, static_cast<IAMCrossbar*>(this)}});
}

HRESULT InputCrossbar::get_PinCounts(LONG* output_count, LONG* input_count) {
  if (output_count == nullptr || input_count == nullptr) return E_POINTER;
  *output_count = 1;
  *input_count = static_cast<LONG>(inputs_.size());
  return S_OK;
}

HRESULT InputCrossbar::get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related_index,
                                           LONG* physical_type) {
  if (related_index == nullptr || physical_type == nullptr) return E_POINTER;
  if (is_input) {
    if (index < 0 || static_cast<std::size_t>(index) >= inputs_.size()) return E_INVALIDARG;
    *related_index = 0;
    *physical_type = inputs_[static_cast<std::size_t>(index)].type;
    return S_OK;
  }
  if (index != 0) return E_INVALIDARG;
  *related_index = 0;
  // With input values 0, 2 and 5 and a current value of 2, the related index becomes 1. It stays 0
  // when the device can't tell or reports a value that is not listed.
  if (const std::optional<int> current = CurrentValue()) {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      if (inputs_[i].value == *current) *related_index = static_cast<LONG>(i);
    }
  }
  *physical_type = PhysConn_Video_VideoDecoder;
  return S_OK;
}

HRESULT InputCrossbar::Route(LONG output_index, LONG input_index) {
  if (output_index != 0 || input_index < 0 || static_cast<std::size_t>(input_index) >= inputs_.size()) {
    return E_INVALIDARG;
  }
  // The position is turned into the device's own value here: with values 0, 2 and 5, input 1
  // selects 2.
  return Select(inputs_[static_cast<std::size_t>(input_index)].value) ? S_OK : E_FAIL;
}

namespace {

// The device node of a V4L2 device, empty for any other.
std::string V4l2DevicePath(GstDevice* device) {
  GstPtr<GstStructure> properties = Adopt(gst_device_get_properties(device));
  if (!properties) return {};
  const char* api = gst_structure_get_string(properties.get(), "device.api");
  const char* path = gst_structure_get_string(properties.get(), "device.path");
  if (api == nullptr || path == nullptr || g_strcmp0(api, "v4l2") != 0) return {};
  // Copied into the returned string before properties is released, since the structure owns the
  // text.
  return path;
}

}  // namespace

HRESULT FindCrossbar(const CaptureSource& source, IAMCrossbar** crossbar) {
  *crossbar = nullptr;
  const std::string path = V4l2DevicePath(source.Device());
  // The path alone decides: when V4l2Crossbar yields null for a V4L2 device, the answer is
  // E_NOINTERFACE, without a try at the element's property.
  if (!path.empty()) {
    *crossbar = V4l2Crossbar::Create(source.Element(), path);
  } else {
    *crossbar = PropertyCrossbar::Create(source.Element());
  }
  return *crossbar != nullptr ? S_OK : E_NOINTERFACE;
}

bool HasCrossbar(const CaptureSource& source) {
  const std::string path = V4l2DevicePath(source.Device());
  // Has to branch as FindCrossbar does, or the two would disagree about the same source.
  return !path.empty() ? V4l2Crossbar::Offered(source.Element(), path)
                       : PropertyCrossbar::Offered(source.Element());
}

}  // namespace gst_media
