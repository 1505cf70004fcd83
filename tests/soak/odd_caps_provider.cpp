/*
 * Lists one test device for each caps text currently set. The probe reads the list afresh under
 * the mutex that the setter takes, so a new list replaces the old one whole and shows at the next
 * probe.
 */
#include "tests/soak/odd_caps_provider.h"

#include <gst/gst.h>

#include <mutex>

#include "tests/gst/test_provider.h"

namespace {

std::mutex offered_mutex;
std::vector<std::string> offered;  // guarded by offered_mutex

std::vector<gst_test::TestDevice> OddCapsProbe(GstDeviceProvider*) {
  std::lock_guard lock(offered_mutex);
  std::vector<gst_test::TestDevice> devices;
  for (const std::string& text : offered) devices.push_back({"Odd Caps Camera", text, ""});
  return devices;
}

}  // namespace

void RegisterOddCapsProvider() {
  gst_init(nullptr, nullptr);
  gst_test::RegisterTestProvider("oddcapsprovider", GST_RANK_PRIMARY + 1, OddCapsProbe);
}

void SetOddCapsDevices(std::vector<std::string> caps_texts) {
  std::lock_guard lock(offered_mutex);
  offered = std::move(caps_texts);
}
