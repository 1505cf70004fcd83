/*
 * Presents the values of a source element's enumeration property as crossbar inputs and switches
 * between them by setting that property. Create and Offered share one check, so a crossbar is made
 * only where the property is a writable enumeration with at least one value. Select relies on that
 * and sets the property without looking again.
 */
#include "backends/gstreamer/objects/property_crossbar.h"

#include "backends/gstreamer/devices/connector_type.h"

namespace gst_media {

namespace {

constexpr const char* kInputProperty = "input";

GParamSpec* InputProperty(GstElement* source) {
  GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(source), kInputProperty);
  if (property == nullptr || !G_IS_PARAM_SPEC_ENUM(property) || (property->flags & G_PARAM_WRITABLE) == 0)
    return nullptr;
  return property;
}

}  // namespace

PropertyCrossbar::PropertyCrossbar(GstElement* source, std::vector<CrossbarInput> inputs)
    : InputCrossbar(std::move(inputs)), source_(RefObject(source)) {}

PropertyCrossbar* PropertyCrossbar::Create(GstElement* source) {
  GParamSpec* property = InputProperty(source);
  if (property == nullptr) return nullptr;
  GEnumClass* values = G_PARAM_SPEC_ENUM(property)->enum_class;
  std::vector<CrossbarInput> inputs;
  for (guint i = 0; i < values->n_values; ++i) {
    const GEnumValue& value = values->values[i];
    // The enumeration's own number is stored, not its position in the list, since the two can
    // differ.
    inputs.push_back({value.value, InputNickConnector(value.value_nick != nullptr ? value.value_nick : "")});
  }
  if (inputs.empty()) return nullptr;
  return new PropertyCrossbar(source, std::move(inputs));
}

bool PropertyCrossbar::Offered(GstElement* source) {
  GParamSpec* property = InputProperty(source);
  return property != nullptr && G_PARAM_SPEC_ENUM(property)->enum_class->n_values > 0;
}

bool PropertyCrossbar::Select(int value) {
  g_object_set(source_.get(), kInputProperty, value, nullptr);
  return true;
}

std::optional<int> PropertyCrossbar::CurrentValue() const {
  GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(source_.get()), kInputProperty);
  // Reading a write-only property would leave current at 0, which could pass for a real input.
  if ((property->flags & G_PARAM_READABLE) == 0) return std::nullopt;
  int current = 0;
  g_object_get(source_.get(), kInputProperty, &current, nullptr);
  return current;
}

}  // namespace gst_media
