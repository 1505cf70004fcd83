/*
 * Presents a GStreamer source element's writable enum property "input" as a DirectShow crossbar
 * with one output and one input pin per enum value. Create reads the enum once into inputs_, and
 * the pin methods then use positions in that list as pin indexes. Route writes the value stored at
 * an index to the element, and the current route is read back from the element rather than
 * remembered here.
 */
#include "backends/gstreamer/property_crossbar.h"

#include "backends/gstreamer/connector_type.h"

namespace gst_media {

namespace {

constexpr const char* kInputProperty = "input";

GParamSpec* InputProperty(GstElement* source) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(source), kInputProperty);
  // The enum class supplies the values to offer as pins, and Route can switch only by writing the
  // property.
  if (spec == nullptr || !G_IS_PARAM_SPEC_ENUM(spec) || (spec->flags & G_PARAM_WRITABLE) == 0) return nullptr;
  return spec;
}

}  // namespace

PropertyCrossbar::PropertyCrossbar(GstElement* source, std::vector<CrossbarInput> inputs)
    : source_(RefObject(source)), inputs_(std::move(inputs)) {}

PropertyCrossbar* PropertyCrossbar::Create(GstElement* source) {
  GParamSpec* spec = InputProperty(source);
  if (spec == nullptr) return nullptr;
  GEnumClass* values = G_PARAM_SPEC_ENUM(spec)->enum_class;
  std::vector<CrossbarInput> inputs;
  for (guint i = 0; i < values->n_values; ++i) {
    const GEnumValue& value = values->values[i];
    // The value is kept beside the connector type because enum values need not run from 0: with
    // values 3 and 7, pin 1 means 7.
    inputs.push_back({value.value, InputNickConnector(value.value_nick != nullptr ? value.value_nick : "")});
  }
  if (inputs.empty()) return nullptr;
  return new PropertyCrossbar(source, std::move(inputs));
}

HRESULT PropertyCrossbar::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IAMCrossbar) return Hand(static_cast<IAMCrossbar*>(this), object);
  return E_NOINTERFACE;
}

HRESULT PropertyCrossbar::get_PinCounts(LONG* output_count, LONG* input_count) {
  if (output_count == nullptr || input_count == nullptr) return E_POINTER;
  *output_count = 1;
  *input_count = static_cast<LONG>(inputs_.size());
  return S_OK;
}

HRESULT PropertyCrossbar::get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related_index,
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
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(source_.get()), kInputProperty);
  // A property that cannot be read leaves the related input at 0, as does a current value that
  // matches no entry.
  if ((spec->flags & G_PARAM_READABLE) != 0) {
    int current = 0;
    g_object_get(source_.get(), kInputProperty, &current, nullptr);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      if (inputs_[i].value == current) *related_index = static_cast<LONG>(i);
    }
  }
  *physical_type = PhysConn_Video_VideoDecoder;
  return S_OK;
}

HRESULT PropertyCrossbar::Route(LONG output_index, LONG input_index) {
  if (output_index != 0 || input_index < 0 || static_cast<std::size_t>(input_index) >= inputs_.size()) {
    return E_INVALIDARG;
  }
  // g_object_set returns nothing, so S_OK means the index was valid and the value was handed over.
  g_object_set(source_.get(), kInputProperty, inputs_[static_cast<std::size_t>(input_index)].value, nullptr);
  return S_OK;
}

}  // namespace gst_media
