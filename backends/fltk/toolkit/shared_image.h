// A picture the X server reads straight from this process's memory (the
// MIT-SHM extension): a frame is drawn with one request and one copy inside
// the server, instead of FLTK's conversion and the whole image sent over the
// connection. Only for FLTK's display, on the thread that runs its loop.
#pragma once

#include <cstdint>
#include <memory>

namespace fltk_vcl {

class SharedImage {
 public:
  // A width x height image in the layout of FLTK's visual, or null where the
  // server lacks the extension, cannot reach the memory (a remote display) or
  // the visual is not 32 bits a pixel with the usual red, green and blue masks.
  static std::unique_ptr<SharedImage> Create(int width, int height);
  ~SharedImage();
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  int Width() const;
  int Height() const;
  // Row r of the image: Width() pixels of blue, green, red and a fourth byte.
  // Waits first, where its completion has not come yet, for the server to
  // finish reading a picture put before.
  std::uint8_t* Row(int r);
  // Puts the image at x, y of FLTK's current drawable with its current GC.
  void Draw(int x, int y);

 private:
  struct Segment;
  explicit SharedImage(std::unique_ptr<Segment> segment);
  std::unique_ptr<Segment> segment_;
  bool drawn_ = false;             // a put the server may still be reading
  unsigned long put_request_ = 0;  // that put's request number
};

}  // namespace fltk_vcl
