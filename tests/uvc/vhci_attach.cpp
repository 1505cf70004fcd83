#include "tests/uvc/vhci_attach.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr char kAttachFile[] = "/sys/devices/platform/vhci_hcd.0/attach";
constexpr unsigned kHighSpeed = 3;  // the kernel's USB_SPEED_HIGH

}  // namespace

UniqueFd AttachToVhci(unsigned port, std::string& why) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    why = std::string("socketpair: ") + strerror(errno);
    return UniqueFd();
  }
  UniqueFd device(ends[0]), kernel(ends[1]);
  UniqueFd attach(open(kAttachFile, O_WRONLY | O_CLOEXEC));
  if (!attach.valid()) {
    why = std::string(kAttachFile) + ": " + strerror(errno) + " (is the vhci-hcd module loaded?)";
    return UniqueFd();
  }
  // "port sockfd devid speed"; the device id only labels the host's requests.
  const unsigned devid = 1u << 16 | (port + 2);
  const std::string line = std::to_string(port) + " " + std::to_string(kernel.get()) + " " +
                           std::to_string(devid) + " " + std::to_string(kHighSpeed);
  if (write(attach.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    why = std::string("attach to port ") + std::to_string(port) + ": " + strerror(errno);
    return UniqueFd();
  }
  // The kernel holds its own reference to its end now.
  return device;
}
