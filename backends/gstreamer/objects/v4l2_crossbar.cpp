#include "backends/gstreamer/objects/v4l2_crossbar.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "backends/gstreamer/base/failure_report.h"
#include "backends/gstreamer/devices/connector_type.h"

namespace gst_media {

namespace {

// More inputs than any card has; a driver that never ends the list stops here.
constexpr __u32 kMaxInputs = 64;

int Ioctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

// A descriptor for the device: the source element's own while the element has
// the device open (v4l2src's "device-fd"), otherwise one opened here for as
// long as the handle lives.
class DeviceHandle {
 public:
  DeviceHandle(GstElement* source, const std::string& path) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device-fd") != nullptr) {
      g_object_get(source, "device-fd", &fd_, nullptr);
    }
    if (fd_ < 0) {
      fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      owned_ = fd_ >= 0;
      if (fd_ < 0) ReportFailure("open", path, std::strerror(errno));
    }
  }
  ~DeviceHandle() {
    if (owned_) close(fd_);
  }
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// The device's inputs. The list ends at EINVAL; any other error is reported
// (when report is set) and taken to mean that the device has no inputs to
// choose from.
std::vector<CrossbarInput> EnumerateInputs(int fd, const std::string& path, bool report,
                                           bool& single_camera) {
  std::vector<CrossbarInput> inputs;
  int cameras = 0;
  single_camera = false;
  for (__u32 index = 0; index < kMaxInputs; ++index) {
    v4l2_input input{};
    input.index = index;
    if (Ioctl(fd, VIDIOC_ENUMINPUT, &input) != 0) {
      if (errno == EINVAL) break;
      if (report) ReportFailure("enumerate inputs", path, std::strerror(errno));
      return {};
    }
    // The label need not be terminated within its 32 bytes.
    const auto* name = reinterpret_cast<const char*>(input.name);
    const std::optional<PhysicalConnectorType> type =
        V4l2InputConnector(std::string_view(name, strnlen(name, sizeof input.name)), input.type);
    if (!type) continue;
    if (input.type == V4L2_INPUT_TYPE_CAMERA) ++cameras;
    inputs.push_back({static_cast<int>(index), *type});
  }
  single_camera = inputs.size() == 1 && cameras == 1;
  return inputs;
}

}  // namespace

V4l2Crossbar::V4l2Crossbar(GstElement* source, std::string path, std::vector<CrossbarInput> inputs)
    : InputCrossbar(std::move(inputs)), source_(RefObject(source)), path_(std::move(path)) {}

V4l2Crossbar* V4l2Crossbar::Create(GstElement* source, const std::string& path) {
  DeviceHandle device(source, path);
  if (device.fd() < 0) return nullptr;
  bool single_camera = false;
  std::vector<CrossbarInput> inputs = EnumerateInputs(device.fd(), path, true, single_camera);
  if (inputs.empty() || single_camera) return nullptr;
  return new V4l2Crossbar(source, path, std::move(inputs));
}

bool V4l2Crossbar::Offered(GstElement* source, const std::string& path) {
  DeviceHandle device(source, path);
  if (device.fd() < 0) return false;
  bool single_camera = false;
  return !EnumerateInputs(device.fd(), path, false, single_camera).empty() && !single_camera;
}

bool V4l2Crossbar::Select(int value) {
  DeviceHandle device(source_.get(), path_);
  if (device.fd() < 0) return false;
  if (Ioctl(device.fd(), VIDIOC_S_INPUT, &value) != 0) {
    ReportFailure("select input", path_, std::strerror(errno));
    return false;
  }
  return true;
}

std::optional<int> V4l2Crossbar::CurrentValue() const {
  DeviceHandle device(source_.get(), path_);
  int value = -1;
  if (device.fd() < 0) return std::nullopt;
  if (Ioctl(device.fd(), VIDIOC_G_INPUT, &value) != 0) {
    ReportFailure("read input", path_, std::strerror(errno));
    return std::nullopt;
  }
  return value;
}

}  // namespace gst_media
