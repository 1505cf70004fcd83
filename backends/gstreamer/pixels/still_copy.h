// The still's copy, which the grabber makes: a BGRx picture (top row first, as
// GStreamer holds it) into the 24-bit layout of RGB24 samples (blue, green, red;
// bottom row first; each row padded to a multiple of 4 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gst_media {

// Bytes between two rows of the 24-bit layout.
std::size_t BgrRowBytes(int width);

// Writes height rows of BgrRowBytes(width) bytes to destination: row r of the
// destination is row height - 1 - r of the source, each pixel's fourth byte
// dropped and the row's padding bytes set to zero. source_stride is the distance
// between source rows (at least 4 x width).
void CopyBgrxToBottomUpBgr(const std::uint8_t* source, std::size_t source_stride, int width, int height,
                           std::uint8_t* destination);

}  // namespace gst_media
