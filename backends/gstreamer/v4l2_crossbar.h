// The crossbar of a V4L2 device: its video inputs as VIDIOC_ENUMINPUT lists
// them, one video decoder output, and Route as VIDIOC_S_INPUT.
#pragma once

#include <string>
#include <vector>

#include "backends/gstreamer/crossbar_input.h"
#include "backends/gstreamer/gst_headers.h"
#include "backends/gstreamer/gst_ptr.h"
#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

class V4l2Crossbar final : public ComObject<IAMCrossbar> {
 public:
  // The crossbar of the device at path whose source element (borrowed) is
  // source, with one reference (the caller's); null when the device cannot be
  // asked or has no choice to offer (no video input, or one camera input).
  static V4l2Crossbar* Create(GstElement* source, const std::string& path);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  HRESULT get_PinCounts(LONG* output_count, LONG* input_count) override;
  HRESULT get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related_index, LONG* physical_type) override;
  HRESULT Route(LONG output_index, LONG input_index) override;

 private:
  V4l2Crossbar(GstElement* source, std::string path, std::vector<CrossbarInput> inputs);

  // The position in inputs_ of the device's current input, or 0.
  LONG CurrentInput() const;

  GstPtr<GstElement> source_;
  std::string path_;
  std::vector<CrossbarInput> inputs_;
};

}  // namespace gst_media
