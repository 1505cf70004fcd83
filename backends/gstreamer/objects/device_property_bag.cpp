/*
 * Copies three texts out of a device once, in Create, and answers each Read from those copies, so
 * a bag does not follow later changes to the device. A text the device lacks stays unset, which
 * Read tells apart from an empty one.
 */
#include "backends/gstreamer/objects/device_property_bag.h"

#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/base/wide_text.h"

namespace gst_media {

namespace {

std::optional<std::string> StringProperty(const GstStructure* properties, const char* key) {
  if (properties == nullptr) return std::nullopt;
  const char* value = gst_structure_get_string(properties, key);
  // Null means the field is missing or holds something other than a string.
  if (value == nullptr) return std::nullopt;
  // The structure owns the text, so it is copied before Create lets go of its reference.
  return std::string(value);
}

}  // namespace

DevicePropertyBag* DevicePropertyBag::Create(GstDevice* device) {
  auto* bag = new DevicePropertyBag();
  // Every device has a display name, empty where it was given none: an empty
  // name reads as an empty string, which is a name and not a missing one.
  GstPtr<gchar> display_name(gst_device_get_display_name(device));
  if (display_name) bag->friendly_name_ = std::string(display_name.get());
  GstPtr<GstStructure> properties = Adopt(gst_device_get_properties(device));
  bag->description_ = StringProperty(properties.get(), "device.description");
  bag->path_ = StringProperty(properties.get(), "device.path");
  return bag;
}

HRESULT DevicePropertyBag::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object, {{{IID_IPropertyBag}, static_cast<IPropertyBag*>(this)}});
}

HRESULT DevicePropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  const std::optional<std::string>* property = nullptr;
  if (WideEquals(name, "FriendlyName")) {
    property = &friendly_name_;
  } else if (WideEquals(name, "Description")) {
    property = &description_;
  } else if (WideEquals(name, "DevicePath")) {
    property = &path_;
  }
  // An unknown name leaves property null, while a known one may point to an unset text; both fail
  // here with the caller's VARIANT untouched.
  if (property == nullptr || !property->has_value()) return E_INVALIDARG;
  BSTR text = Utf8ToBstr((*property)->c_str());
  if (text == nullptr) return E_OUTOFMEMORY;
  value->vt = VT_BSTR;
  value->bstrVal = text;
  return S_OK;
}

}  // namespace gst_media
