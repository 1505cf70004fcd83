// The crossbar of a V4L2 device: its video inputs as VIDIOC_ENUMINPUT lists
// them, one video decoder output, and Route as VIDIOC_S_INPUT.
#pragma once

#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/objects/crossbar.h"

namespace gst_media {

class V4l2Crossbar final : public InputCrossbar {
 public:
  // The crossbar of the device at path whose source element (borrowed) is
  // source, with one reference (the caller's); null when the device cannot be
  // asked or has no choice to offer (no video input, or one camera input).
  static V4l2Crossbar* Create(GstElement* source, const std::string& path);
  // Whether Create would make one, asked without a line on standard error.
  static bool Offered(GstElement* source, const std::string& path);

 private:
  V4l2Crossbar(GstElement* source, std::string path, std::vector<CrossbarInput> inputs);

  bool Select(int value) override;                   // VIDIOC_S_INPUT
  std::optional<int> CurrentValue() const override;  // VIDIOC_G_INPUT

  GstPtr<GstElement> source_;
  std::string path_;
};

}  // namespace gst_media
