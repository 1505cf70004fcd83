/*
 * Draws each numbered test picture in RGB, then turns it into the camera's format: a new JPEG each
 * time, or YUYV rows converted into a buffer kept between frames.
 */
#include "tests/uvc/frame_source.h"

#include "virtualcam_convert.h"
#include "virtualcam_jpeg.h"
#include "virtualcam_picture.h"

FrameSource::FrameSource(PixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height), rgb_(static_cast<std::size_t>(width) * height * 3) {
  if (format_ == PixelFormat::kYuyv) yuyv_.resize(static_cast<std::size_t>(width) * height * 2);
}

void FrameSource::ConvertRows(int first, int end) {
  const std::size_t width = static_cast<std::size_t>(width_);
  virtualcam_convert_to_yuy2(rgb_.data() + first * width * 3, width_, end - first, VIRTUALCAM_MATRIX_BT601,
                             VirtualcamPlane{yuyv_.data() + first * width * 2, width * 2});
}

std::span<const uint8_t> FrameSource::Frame(uint64_t number) {
  virtualcam_draw_test_picture(rgb_.data(), width_, height_, number);
  if (format_ == PixelFormat::kMjpeg) {
    // A failed encode leaves no picture, and the caller gets an empty span.
    jpeg_.reset(virtualcam_encode_jpeg(rgb_.data(), width_, height_, &jpeg_size_));
    if (!jpeg_) return {};
    return {jpeg_.get(), jpeg_size_};
  }
  if (!yuyv_drawn_) {
    ConvertRows(0, height_);
    yuyv_drawn_ = true;
  } else {
    // Only the bar's rows and the counter's with its check band change
    // (virtualcam_picture.h).
    ConvertRows(height_ * 4 / 12, height_ * 6 / 12);
    // At height 480 the two calls convert rows 160 to 239 and 400 to 479; the rest stays from the
    // first frame.
    ConvertRows(height_ * 10 / 12, height_);
  }
  return yuyv_;
}
