// Device providers that a test registers in its own process: the devices each
// one lists are what the test's probe function returns at that probe.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GstDeviceProvider GstDeviceProvider;

namespace gst_test {

// A video source as a test provider lists it. Its element is a live
// videotestsrc, which makes only raw video, whatever the caps say.
struct TestDevice {
  std::string name;
  std::string caps;        // as gst_caps_from_string reads it
  std::string properties;  // as gst_structure_from_string reads it; none when empty
};

// Lists the devices of one probe; the provider is the one probed (to hide
// another provider, for instance). Called from whichever thread lists devices.
using TestProbe = std::function<std::vector<TestDevice>(GstDeviceProvider* provider)>;

// Registers a device provider of this process under name at rank, once for
// each name: a later call changes nothing and answers as the first did, false
// when GStreamer refused the provider. GStreamer must have started.
bool RegisterTestProvider(const std::string& name, unsigned rank, TestProbe probe);

}  // namespace gst_test
