#include "backends/gstreamer/bgr_frame.h"

#include <bit>
#include <cstring>

namespace gst_media {

namespace {

static_assert(std::endian::native == std::endian::little, "CopyRow packs little-endian words");

std::uint32_t Load(const std::uint8_t* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void Store(std::uint8_t* bytes, std::uint32_t value) { std::memcpy(bytes, &value, sizeof value); }

// One row: four pixels (16 bytes in, 12 out) at a time as three 32-bit words,
// then the rest one pixel at a time. The words are read as little-endian.
void CopyRow(const std::uint8_t* source, int width, std::uint8_t* destination) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const std::uint32_t p0 = Load(source + 4 * x);
    const std::uint32_t p1 = Load(source + 4 * x + 4);
    const std::uint32_t p2 = Load(source + 4 * x + 8);
    const std::uint32_t p3 = Load(source + 4 * x + 12);
    std::uint8_t* out = destination + 3 * x;
    Store(out, (p0 & 0x00FFFFFFu) | (p1 << 24));
    Store(out + 4, ((p1 >> 8) & 0x0000FFFFu) | (p2 << 16));
    Store(out + 8, ((p2 >> 16) & 0x000000FFu) | (p3 << 8));
  }
  for (; x < width; ++x) {
    destination[3 * x] = source[4 * x];
    destination[3 * x + 1] = source[4 * x + 1];
    destination[3 * x + 2] = source[4 * x + 2];
  }
}

}  // namespace

std::size_t BgrRowBytes(int width) {
  return width <= 0 ? 0 : (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

void CopyBgrxToBottomUpBgr(const std::uint8_t* source, std::size_t source_stride, int width, int height,
                           std::uint8_t* destination) {
  const std::size_t row_bytes = BgrRowBytes(width);
  const std::size_t padding = row_bytes - static_cast<std::size_t>(width) * 3;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* source_row = source + static_cast<std::size_t>(height - 1 - row) * source_stride;
    std::uint8_t* destination_row = destination + static_cast<std::size_t>(row) * row_bytes;
    CopyRow(source_row, width, destination_row);
    if (padding != 0) std::memset(destination_row + row_bytes - padding, 0, padding);
  }
}

}  // namespace gst_media
