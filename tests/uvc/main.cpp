// An emulated USB webcam on the kernel's uvcvideo driver, for the real-kernel
// tests: it attaches itself to the USB/IP virtual host controller as a UVC
// camera that streams over bulk, and unplugs itself on SIGTERM or SIGINT.
//
//   uvc_camera <kind> <port>    kinds: yuyv, mjpeg; port: a high-speed port of vhci_hcd.0
//
// With VIRTUALCAM_HANDOVER_LOG set, it appends each frame's counter and the
// time its first payload went out to the file it names, as the virtual
// cameras do (backends/virtualcam/README.md). Prints "attached" once plugged in; exits 0 when stopped by a
// signal or the host, 1 when it cannot attach or the host sent what it cannot take.
#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/uvc/camera_kinds.h"
#include "tests/uvc/handover_log.h"
#include "tests/uvc/usbip_device.h"
#include "tests/uvc/vhci_attach.h"

int main(int argc, char** argv) {
  const CameraKind* camera = argc == 3 ? FindCameraKind(argv[1]) : nullptr;
  char* end = nullptr;
  const unsigned long port = argc == 3 ? std::strtoul(argv[2], &end, 10) : 0;
  if (camera == nullptr || end == argv[2] || *end != '\0' || port > 1000) {
    std::fprintf(stderr, "usage: uvc_camera yuyv|mjpeg <port>\n");
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  const UniqueFd stop(signalfd(-1, &stop_signals, SFD_CLOEXEC));
  // A host gone mid-write is a closed connection, not a signal that ends the program.
  signal(SIGPIPE, SIG_IGN);

  std::string why;
  HandoverLog handovers;
  const char* handover_path = std::getenv("VIRTUALCAM_HANDOVER_LOG");
  if (handover_path != nullptr && *handover_path != '\0') {
    handovers = HandoverLog(handover_path, why);
    if (!why.empty()) {
      std::fprintf(stderr, "uvc_camera: %s\n", why.c_str());
      return 1;
    }
  }
  UniqueFd connection = AttachToVhci(static_cast<unsigned>(port), why);
  if (!connection.valid() || !stop.valid()) {
    std::fprintf(stderr, "uvc_camera: %s\n", why.c_str());
    return 1;
  }
  std::printf("attached %s to port %lu\n", camera->kind.c_str(), port);
  std::fflush(stdout);
  UsbipDevice device(std::move(connection), *camera, std::move(handovers));
  why = device.Run(stop.get());
  std::fprintf(stderr, "uvc_camera: %s; %llu frames sent in %.1f s of streaming\n", why.c_str(),
               static_cast<unsigned long long>(device.FramesSent()), device.SecondsStreamed());
  const bool orderly = why == "stopped" || why == "the host closed the connection";
  return orderly ? 0 : 1;
}
