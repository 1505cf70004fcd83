// The cameras the program can be: a name, a USB product id and one video
// format with its frame sizes and frame intervals, first the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PixelFormat { kYuyv, kMjpeg };

struct FrameSize {
  uint16_t width;
  uint16_t height;
  std::vector<uint32_t> intervals;  // in 100 ns units, the shortest (fastest) first
};

struct CameraKind {
  std::string kind;     // the command line's name for it
  std::string product;  // the USB product string, which the driver names the device by
  uint16_t product_id;
  PixelFormat format;
  std::vector<FrameSize> frames;  // the first is the default
};

const std::vector<CameraKind>& CameraKinds();

// The kind of that name; nullptr when there is none.
const CameraKind* FindCameraKind(std::string_view kind);

// The bytes of one frame: exact for YUYV, the most a JPEG may take for MJPEG.
uint32_t MaxFrameBytes(const FrameSize& frame);
