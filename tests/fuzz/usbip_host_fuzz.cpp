// Anything a host may send the emulated camera over its USB/IP connection:
// the camera answers or ends the connection, never reads past what came,
// never hangs, never crashes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "tests/uvc/camera_kinds.h"
#include "tests/uvc/unique_fd.h"
#include "tests/uvc/usbip_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  int ends[2], stop[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || pipe(stop) != 0) return 0;
  UniqueFd host(ends[1]), stop_read(stop[0]), stop_write(stop[1]);
  // The first byte chooses the camera.
  const CameraKind& camera = CameraKinds()[size > 0 ? data[0] % CameraKinds().size() : 0];
  UsbipDevice device(UniqueFd(ends[0]), camera);
  std::thread runner([&] { device.Run(stop_read.get()); });
  // The host's side reads every reply until the camera closes its end.
  std::thread drain([&host] {
    uint8_t sink[65536];
    while (read(host.get(), sink, sizeof sink) > 0) {
    }
  });
  for (std::size_t sent = size > 0 ? 1 : 0; sent < size;) {
    const ssize_t wrote = write(host.get(), data + sent, size - sent);
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  shutdown(host.get(), SHUT_WR);
  runner.join();
  drain.join();
  return 0;
}
