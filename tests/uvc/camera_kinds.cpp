#include "tests/uvc/camera_kinds.h"

namespace {

constexpr uint32_t k30Fps = 333333;
constexpr uint32_t k15Fps = 666666;
constexpr uint32_t k10Fps = 1000000;

}  // namespace

const std::vector<CameraKind>& CameraKinds() {
  static const std::vector<CameraKind> kinds = {
      {"yuyv",
       "UVC Test Camera",
       0x0001,
       PixelFormat::kYuyv,
       {{640, 480, {k30Fps, k15Fps, k10Fps}}, {320, 240, {k30Fps, k15Fps}}}},
      // An HD camera without 640 x 480, as many HD webcams and HDMI grabbers are.
      {"mjpeg", "UVC Test Camera MJPEG", 0x0002, PixelFormat::kMjpeg, {{1280, 720, {k30Fps, k15Fps}}}},
  };
  return kinds;
}

const CameraKind* FindCameraKind(std::string_view kind) {
  for (const CameraKind& camera : CameraKinds()) {
    if (camera.kind == kind) return &camera;
  }
  return nullptr;
}

uint32_t MaxFrameBytes(const FrameSize& frame) {
  // Two bytes a pixel: YUYV's size, and more than a JPEG of the test picture needs.
  return uint32_t{frame.width} * frame.height * 2;
}
