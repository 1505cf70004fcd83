#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/vcl.h"

namespace {

constexpr int kBytesPerPixel = 3;
// The widest bitmap whose stride is still an int.
constexpr int kWidestBitmap = (std::numeric_limits<int>::max() - 3) / kBytesPerPixel;

int StrideFor(int width) { return (width * kBytesPerPixel + 3) / 4 * 4; }

// Revisions come from one counter, so that two bitmaps never share one once
// either has changed: a viewer that swaps bitmaps still sees the change. Each
// thread takes them in blocks, because ScanLine asks for one per row and a
// locked increment per row costs a sixth of a frame copy.
std::uint64_t NextRevision() {
  constexpr std::uint64_t kBlock = 1 << 16;
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::uint64_t next = 0;
  thread_local std::uint64_t end = 0;
  if (next == end) {
    next = counter.fetch_add(kBlock) + 1;
    end = next + kBlock;
  }
  return next++;
}

}  // namespace

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format != pixel_format_) Reallocate(format, width_, height_);
}

void TBitmap::SetWidth(int width) {
  if (width < 0) throw Exception("Invalid bitmap width (" + std::to_string(width) + ")");
  if (width > kWidestBitmap) throw Exception("Bitmap too large");
  if (width != width_) Reallocate(pixel_format_, width, height_);
}

void TBitmap::SetHeight(int height) {
  if (height < 0) throw Exception("Invalid bitmap height (" + std::to_string(height) + ")");
  if (height != height_) Reallocate(pixel_format_, width_, height);
}

int TBitmap::Stride() const { return StrideFor(width_); }

// Only pf24bit keeps pixels; the other formats are known by name only.
void TBitmap::Reallocate(TPixelFormat format, int width, int height) {
  std::vector<BYTE, ZeroedAllocator<BYTE>> pixels;
  if (format == pf24bit && width > 0 && height > 0) {
    try {
      pixels.resize(static_cast<std::size_t>(StrideFor(width)) * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
      throw Exception("Out of memory for a bitmap of " + std::to_string(width) + " x " +
                      std::to_string(height));
    } catch (const std::length_error&) {
      throw Exception("Bitmap too large");
    }
  }
  pixel_format_ = format;
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  revision_ = NextRevision();
}

BYTE* TBitmap::ScanLine(int row) {
  BYTE* line = const_cast<BYTE*>(std::as_const(*this).ScanLine(row));
  revision_ = NextRevision();  // the caller may write through it
  return line;
}

const BYTE* TBitmap::ScanLine(int row) const {
  if (pixel_format_ != pf24bit || row < 0 || row >= height_) {
    throw Exception("Scan line index out of range");
  }
  return pixels_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(Stride());
}

void TBitmap::Assign(const TBitmap* source) {
  if (source == this) return;
  if (source == nullptr) {  // empty, in the same pixel format
    width_ = 0;
    height_ = 0;
    pixels_ = {};
  } else if (source->pixels_.size() == pixels_.size()) {  // the same size: copied in place
    if (!pixels_.empty()) std::memcpy(pixels_.data(), source->pixels_.data(), pixels_.size());
    pixel_format_ = source->pixel_format_;
    width_ = source->width_;
    height_ = source->height_;
  } else {
    std::vector<BYTE, ZeroedAllocator<BYTE>> pixels;  // copied first: a failure changes nothing
    try {
      pixels.resize(source->pixels_.size());
    } catch (const std::bad_alloc&) {
      throw Exception("Out of memory for a copy of a bitmap");
    }
    if (!pixels.empty()) std::memcpy(pixels.data(), source->pixels_.data(), pixels.size());
    pixel_format_ = source->pixel_format_;
    width_ = source->width_;
    height_ = source->height_;
    pixels_ = std::move(pixels);
  }
  revision_ = NextRevision();
}
