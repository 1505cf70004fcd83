#include "backends/gstreamer/pixels/still_copy.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define STILL_COPY_SSSE3 1
#endif

namespace gst_media {

namespace {

static_assert(std::endian::native == std::endian::little, "the row copies pack little-endian words");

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

void CopyRowPlain(const std::uint8_t* source, const std::uint8_t*, int width, std::uint8_t* destination) {
  CopyPixels(source, 0, width, destination);
}

#ifdef STILL_COPY_SSSE3
// The vector copies read the rows bottom-up, against the hardware prefetcher's
// grain: each loads the cache line of the next row it will read as it goes
// (about a fifth of the time of a frame).

// Sixteen pixels at a time: each 16-byte load packed to 12 bytes with one
// shuffle, the four results joined into three 16-byte stores.
__attribute__((target("ssse3"))) void CopyRowSsse3(const std::uint8_t* source, const std::uint8_t* next,
                                                   int width, std::uint8_t* destination) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __builtin_prefetch(next + 4 * x);
    const auto* in = reinterpret_cast<const __m128i*>(source + 4 * x);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), pack);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pack);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pack);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pack);
    auto* out = reinterpret_cast<__m128i*>(destination + 3 * x);
    _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  CopyPixels(source, x, width, destination);
}

// Eight pixels, 32 bytes, packed to 24: 12 bytes in each half with one
// shuffle, the halves joined with one permute (the last 8 bytes are zero).
__attribute__((target("avx2"))) inline __m256i PackEight(const __m256i* in) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_loadu_si256(in), pack), join);
}

// Thirty-two pixels at a time, as four packed groups stored one after another:
// each 32-byte store's last 8 bytes are overwritten by the next, and the last
// group is stored as 16 + 8 bytes, so nothing is written past its 96 bytes.
__attribute__((target("avx2"))) void CopyRowAvx2(const std::uint8_t* source, const std::uint8_t* next,
                                                 int width, std::uint8_t* destination) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __builtin_prefetch(next + 4 * x);
    __builtin_prefetch(next + 4 * x + 64);
    const auto* in = reinterpret_cast<const __m256i*>(source + 4 * x);
    const __m256i a = PackEight(in);
    const __m256i b = PackEight(in + 1);
    const __m256i c = PackEight(in + 2);
    const __m256i d = PackEight(in + 3);
    std::uint8_t* out = destination + 3 * x;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 48), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 72), _mm256_castsi256_si128(d));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 88), _mm256_extracti128_si256(d, 1));
  }
  CopyRowSsse3(source + 4 * x, next + 4 * x, width - x, destination + 3 * x);
}
#endif

using RowCopy = void (*)(const std::uint8_t* source, const std::uint8_t* next, int width,
                         std::uint8_t* destination);

RowCopy ChooseRowCopy() {
#ifdef STILL_COPY_SSSE3
  if (__builtin_cpu_supports("avx2")) return &CopyRowAvx2;
  if (__builtin_cpu_supports("ssse3")) return &CopyRowSsse3;
#endif
  return &CopyRowPlain;
}

}  // namespace

std::size_t BgrRowBytes(int width) {
  return width <= 0 ? 0 : (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

void CopyBgrxToBottomUpBgr(const std::uint8_t* source, std::size_t source_stride, int width, int height,
                           std::uint8_t* destination) {
  static const RowCopy copy_row = ChooseRowCopy();
  const std::size_t row_bytes = BgrRowBytes(width);
  const std::size_t padding = row_bytes - static_cast<std::size_t>(width) * 3;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* source_row = source + static_cast<std::size_t>(height - 1 - row) * source_stride;
    std::uint8_t* destination_row = destination + static_cast<std::size_t>(row) * row_bytes;
    // The row after this one is read next; the last row reads itself again.
    const std::uint8_t* next_row = row + 1 < height ? source_row - source_stride : source_row;
    copy_row(source_row, next_row, width, destination_row);
    if (padding != 0) std::memset(destination_row + row_bytes - padding, 0, padding);
  }
}

}  // namespace gst_media
