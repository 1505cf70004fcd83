// A capture source's crossbar: selectable video inputs and one video decoder
// output, what a V4L2 device's inputs (v4l2_crossbar) and a source's "input"
// property (property_crossbar) have in common; and finding the one a source has.
#pragma once

#include <optional>
#include <vector>

#include "backends/gstreamer/devices/capture_source.h"
#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

// One selectable input of a crossbar.
struct CrossbarInput {
  int value;                   // what selects it: the V4L2 input index, or the enum value
  PhysicalConnectorType type;  // what it is
};

class InputCrossbar : public ComObject<IAMCrossbar> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;

  // One output (the decoder), the inputs in order.
  HRESULT get_PinCounts(LONG* output_count, LONG* input_count) override;
  // An input's related pin is the output; the output's is the input it shows now.
  HRESULT get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related_index, LONG* physical_type) override;
  // E_INVALIDARG for a pin that does not exist; E_FAIL when the device refuses.
  HRESULT Route(LONG output_index, LONG input_index) override;

 protected:
  explicit InputCrossbar(std::vector<CrossbarInput> inputs) : inputs_(std::move(inputs)) {}

  // Switches the device to the input with that value; false when it refuses.
  virtual bool Select(int value) = 0;
  // The value of the input the device shows now, where it can tell.
  virtual std::optional<int> CurrentValue() const = 0;

 private:
  std::vector<CrossbarInput> inputs_;
};

// S_OK and one crossbar reference (the caller's) in *crossbar for a V4L2
// device with a choice of inputs, or a source element with an "input"
// enumeration; E_NOINTERFACE and null otherwise.
HRESULT FindCrossbar(const CaptureSource& source, IAMCrossbar** crossbar);
// Whether FindCrossbar would find one, asked without a line on standard error.
bool HasCrossbar(const CaptureSource& source);

}  // namespace gst_media
