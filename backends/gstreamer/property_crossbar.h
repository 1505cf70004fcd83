// The crossbar of a source element with an enumeration property named "input":
// its values in order are the inputs, one video decoder output, and Route sets
// the property.
#pragma once

#include <vector>

#include "backends/gstreamer/crossbar_input.h"
#include "backends/gstreamer/gst_headers.h"
#include "backends/gstreamer/gst_ptr.h"
#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

class PropertyCrossbar final : public ComObject<IAMCrossbar> {
 public:
  // The crossbar of source (borrowed), with one reference (the caller's); null
  // when it has no writable "input" property of an enumeration type.
  static PropertyCrossbar* Create(GstElement* source);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  HRESULT get_PinCounts(LONG* output_count, LONG* input_count) override;
  HRESULT get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related_index, LONG* physical_type) override;
  HRESULT Route(LONG output_index, LONG input_index) override;

 private:
  PropertyCrossbar(GstElement* source, std::vector<CrossbarInput> inputs);

  GstPtr<GstElement> source_;
  std::vector<CrossbarInput> inputs_;
};

}  // namespace gst_media
