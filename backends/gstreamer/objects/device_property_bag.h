// A device's properties as the program reads them: "FriendlyName" (the
// display name), "Description" and "DevicePath" where the device has them, as
// they are (an empty value reads as an empty string).
#pragma once

#include <optional>
#include <string>

#include "backends/gstreamer/base/gst_headers.h"
#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

class DevicePropertyBag final : public ComObject<IPropertyBag> {
 public:
  // A new bag with the device's (borrowed) properties as they are now, with one
  // reference (the caller's).
  static DevicePropertyBag* Create(GstDevice* device);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  // A VT_BSTR the caller owns; E_INVALIDARG for a property the device lacks,
  // E_OUTOFMEMORY when the text cannot be allocated.
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* error_log) override;

 private:
  DevicePropertyBag() = default;

  std::optional<std::string> friendly_name_;
  std::optional<std::string> description_;
  std::optional<std::string> path_;
};

}  // namespace gst_media
