// What every test of the backend or the window in its own process shares: a
// private home for GStreamer's registry, only the virtual devices listed, and a
// private X server for the tests that draw.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gst_test {

// Points HOME and XDG_CACHE_HOME at a new temporary folder for this process
// (before GStreamer starts) and removes the folder at the end.
void UsePrivateHome();

// Starts GStreamer and takes the device providers of the machine's plugins out
// of this process's registry: the viewer opens the device at position 0, which
// must be a virtual one, never a camera of the machine. The providers of the
// virtual devices' plugin and those a test registers itself stay.
void ListOnlyVirtualDevices();

// An Xvfb of our own on a free display, as DISPLAY for this process while it
// lives; stopped, and waited for, when it goes. extra_arguments go to Xvfb
// after its own (for instance "-extension MIT-SHM").
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::vector<std::string>& extra_arguments = {});
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace gst_test
