// What the GStreamer backend's tests share: a private home for GStreamer's
// registry and a private X server for the tests that draw.
#pragma once

#include <sys/types.h>

#include <string>

namespace gst_test {

// Points HOME and XDG_CACHE_HOME at a new temporary folder for this process
// (before GStreamer starts) and removes the folder at the end.
void UsePrivateHome();

// An Xvfb of our own on a free display, as DISPLAY for this process while it
// lives; stopped, and waited for, when it goes.
class PrivateXServer {
 public:
  PrivateXServer();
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
