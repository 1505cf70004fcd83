// Device names of any UTF-16 content and length through the listing's
// conversion: never a byte beyond the buffer, and a result that either fits
// whole as valid UTF-8 or is 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32.h"

namespace {

constexpr int kCapacity = 100;
constexpr int kGuard = 16;

// Decodes UTF-8 strictly; false on any malformed sequence or surrogate.
bool DecodeUtf8(const unsigned char* bytes, int count, std::vector<char32_t>& out) {
  for (int i = 0; i < count;) {
    const unsigned char lead = bytes[i];
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + length > count) return false;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      point = (point << 6) | (bytes[i + k] & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    out.push_back(point);
    i += length;
  }
  return true;
}

// What the conversion must produce: pairs joined, lone surrogates as U+FFFD.
std::vector<char32_t> Expected(const std::vector<WCHAR>& units) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      points.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      points.push_back(0xFFFD);
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<WCHAR> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  const int length = static_cast<int>(units.size());

  const int needed = WideCharToMultiByte(CP_ACP, 0, units.data(), length, nullptr, 0, nullptr, nullptr);
  unsigned char buffer[kCapacity + kGuard];
  std::memset(buffer, 0xA5, sizeof buffer);
  const int written = WideCharToMultiByte(CP_ACP, 0, units.data(), length, reinterpret_cast<char*>(buffer),
                                          kCapacity, nullptr, nullptr);

  for (int i = kCapacity; i < kCapacity + kGuard; ++i) {
    if (buffer[i] != 0xA5) std::abort();  // wrote past the buffer
  }
  if (length == 0) {
    if (needed != 0 || written != 0) std::abort();
    return 0;
  }
  if (needed <= kCapacity ? written != needed : written != 0) std::abort();
  if (written == 0) return 0;
  std::vector<char32_t> decoded;
  if (!DecodeUtf8(buffer, written, decoded)) std::abort();
  if (decoded != Expected(units)) std::abort();
  return 0;
}
