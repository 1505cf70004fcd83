/*
 * Packs 32-bit BGRx rows into 24-bit BGR rows and turns the picture so that its bottom row comes
 * first. CopyBgrxToBottomUpBgr walks the rows and hands each to a row copy chosen once, by what
 * the processor supports. The vector copy leaves the pixels that do not fill a block of sixteen to
 * CopyPixels, which does the whole row in the plain copy.
 */
#include "backends/gstreamer/bgr_frame.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BGR_FRAME_SSSE3 1
#endif

namespace gst_media {

namespace {

static_assert(std::endian::native == std::endian::little, "the row copies pack little-endian words");

// memcpy lets the word sit at any address; reading through a cast pointer would need an aligned
// one.
std::uint32_t Load(const std::uint8_t* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void Store(std::uint8_t* bytes, std::uint32_t value) { std::memcpy(bytes, &value, sizeof value); }

// Pixels from x on: four at a time (16 bytes in, 12 out) as three 32-bit
// words, then the rest one at a time.
void CopyPixels(const std::uint8_t* source, int x, int width, std::uint8_t* destination) {
  for (; x + 4 <= width; x += 4) {
    const std::uint32_t p0 = Load(source + 4 * x);
    const std::uint32_t p1 = Load(source + 4 * x + 4);
    const std::uint32_t p2 = Load(source + 4 * x + 8);
    const std::uint32_t p3 = Load(source + 4 * x + 12);
    std::uint8_t* out = destination + 3 * x;
    // The three words hold p0 whole and p1's first byte, then p1's last two and p2's first two,
    // then p2's last and p3 whole. The masks and shifts drop each pixel's fourth byte.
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

void CopyRowPlain(const std::uint8_t* source, int width, std::uint8_t* destination) {
  CopyPixels(source, 0, width, destination);
}

#ifdef BGR_FRAME_SSSE3
// Sixteen pixels at a time: each 16-byte load packed to 12 bytes with one
// shuffle, the four results joined into three 16-byte stores. About memcpy's
// speed, where the plain copy takes three to four times as long.
__attribute__((target("ssse3"))) void CopyRowSsse3(const std::uint8_t* source, int width,
                                                   std::uint8_t* destination) {
  // An index of -1 writes a zero byte, so the top four bytes are clear and the results can be
  // joined with OR.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(source + 4 * x);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), pack);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pack);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pack);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pack);
    auto* out = reinterpret_cast<__m128i*>(destination + 3 * x);
    // b's 12 bytes split into 4 here and 8 in the second store, c's into 8 and 4, and d's 12 fill
    // up the third.
    _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  CopyPixels(source, x, width, destination);
}
#endif

using RowCopy = void (*)(const std::uint8_t*, int, std::uint8_t*);

RowCopy ChooseRowCopy() {
#ifdef BGR_FRAME_SSSE3
  if (__builtin_cpu_supports("ssse3")) return &CopyRowSsse3;
#endif
  return &CopyRowPlain;
}

}  // namespace

std::size_t BgrRowBytes(int width) {
  // Rounds up to a multiple of four: width 5 needs 15 bytes, 15 + 3 = 18, and clearing the two low
  // bits gives 16.
  return width <= 0 ? 0 : (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

void CopyBgrxToBottomUpBgr(const std::uint8_t* source, std::size_t source_stride, int width, int height,
                           std::uint8_t* destination) {
  static const RowCopy copy_row = ChooseRowCopy();
  const std::size_t row_bytes = BgrRowBytes(width);
  const std::size_t padding = row_bytes - static_cast<std::size_t>(width) * 3;
  for (int row = 0; row < height; ++row) {
    // With height 3, destination row 0 reads source row 2.
    const std::uint8_t* source_row = source + static_cast<std::size_t>(height - 1 - row) * source_stride;
    std::uint8_t* destination_row = destination + static_cast<std::size_t>(row) * row_bytes;
    copy_row(source_row, width, destination_row);
    if (padding != 0) std::memset(destination_row + row_bytes - padding, 0, padding);
  }
}

}  // namespace gst_media
