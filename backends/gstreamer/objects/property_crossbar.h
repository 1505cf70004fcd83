// The crossbar of a source element with an enumeration property named "input":
// its values in order are the inputs, one video decoder output, and Route sets
// the property.
#pragma once

#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/objects/crossbar.h"

namespace gst_media {

class PropertyCrossbar final : public InputCrossbar {
 public:
  // The crossbar of source (borrowed), with one reference (the caller's); null
  // when it has no writable "input" property of an enumeration type.
  static PropertyCrossbar* Create(GstElement* source);
  // Whether Create would make one.
  static bool Offered(GstElement* source);

 private:
  PropertyCrossbar(GstElement* source, std::vector<CrossbarInput> inputs);

  bool Select(int value) override;                   // sets the property
  std::optional<int> CurrentValue() const override;  // reads it, where it is readable

  GstPtr<GstElement> source_;
};

}  // namespace gst_media
