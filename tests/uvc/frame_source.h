// The camera's pictures: the virtual devices' test picture (markers that show
// which way is up and which is left, a moving bar and a frame counter), as
// YUYV or as a JPEG. A YUYV frame redraws only the rows that change from one
// frame to the next, so that an emulated machine keeps up with the rate.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "tests/uvc/camera_kinds.h"

class FrameSource {
 public:
  FrameSource(PixelFormat format, int width, int height);

  // Frame `number`'s bytes, valid until the next call.
  std::span<const uint8_t> Frame(uint64_t number);

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };

  void ConvertRows(int first, int end);

  PixelFormat format_;
  int width_;
  int height_;
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> yuyv_;
  bool yuyv_drawn_ = false;
  std::unique_ptr<uint8_t, Free> jpeg_;
  std::size_t jpeg_size_ = 0;
};
