/*
 * Converts UTF-16 to UTF-8 one code point at a time. The entry point rejects arguments it does not
 * support, settles the source length, then loops: one helper reads a code point and moves the
 * position on by one or two units, the other encodes it into a scratch array. Measuring and
 * writing share that loop, so the size given for capacity 0 matches what a later call writes.
 */
#include <cstdint>

#include "platform/win32.h"

namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The next code point of source, with an unpaired surrogate read as U+FFFD.
char32_t NextCodePoint(const WCHAR* source, int length, int& position) {
  const char32_t unit = source[position++];
  // The bounds test precedes the look at the next unit, so a high surrogate at the end reads
  // nothing past the source. Without a low partner only the high unit is consumed.
  if (IsHighSurrogate(unit) && position < length && IsLowSurrogate(source[position])) {
    const char32_t low = source[position++];
    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) return 0xFFFD;
  return unit;
}

int EncodeUtf8(char32_t code_point, unsigned char out[4]) {
  if (code_point < 0x80) {
    out[0] = static_cast<unsigned char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  // For example, U+20AC becomes E2 82 AC.
  if (code_point < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
  return 4;
}

}  // namespace

int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* source, int source_length,
                        char* destination, int capacity, const char* default_char, BOOL* used_default) {
  if (code_page != CP_ACP && code_page != CP_UTF8) return 0;
  if (flags != 0 || default_char != nullptr || used_default != nullptr) return 0;
  if (source == nullptr || capacity < 0 || (capacity > 0 && destination == nullptr)) return 0;
  if (source_length < -1) return 0;
  int length = source_length;
  if (length == -1) {
    length = 0;
    while (source[length] != 0) ++length;
    ++length;  // the terminator is converted too
  }
  if (length == 0) return 0;

  // 64 bits: a long source cannot overflow the count of needed bytes.
  std::int64_t written = 0;
  int position = 0;
  while (position < length) {
    unsigned char bytes[4];
    const int count = EncodeUtf8(NextCodePoint(source, length, position), bytes);
    if (capacity > 0) {
      // A character is written whole or not at all, but those before it stay in destination when 0
      // is returned.
      if (written + count > capacity) return 0;
      for (int i = 0; i < count; ++i) destination[written + i] = static_cast<char>(bytes[i]);
    }
    written += count;
  }
  return written > INT32_MAX ? 0 : static_cast<int>(written);
}
