/*
 * Converts text between UTF-8 and UTF-16, through GLib in one direction and the platform's
 * converter in the other, and compares the two without converting.
 */
#include "backends/gstreamer/base/wide_text.h"

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "platform/win32.h"

namespace gst_media {

BSTR Utf8ToBstr(const char* text) {
  if (text == nullptr) text = "";
  GstPtr<gchar> valid(g_utf8_make_valid(text, -1));
  glong length = 0;
  GstPtr<gunichar2> wide(g_utf8_to_utf16(valid.get(), -1, nullptr, &length, nullptr));
  // length counts 16-bit units, so this bound keeps the byte size well within 32 bits.
  if (!wide || length < 0 || length > G_MAXINT32 / 4) return nullptr;
  static_assert(sizeof(gunichar2) == sizeof(OLECHAR));
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.get()), static_cast<UINT>(length));
}

std::string WideToUtf8(LPCWSTR text) {
  if (text == nullptr || text[0] == 0) return {};
  // The -1 makes the count include the terminator: "abc" gives 4, and pop_back leaves 3.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
  result.pop_back();  // the converted terminator
  return result;
}

bool WideEquals(LPCWSTR text, const char* ascii) {
  if (text == nullptr) return false;
  std::size_t i = 0;
  for (; ascii[i] != 0; ++i) {
    // A shorter text stops here, because its terminator differs from the ASCII character, so
    // nothing past its end is read.
    if (text[i] != static_cast<OLECHAR>(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return text[i] == 0;
}

}  // namespace gst_media
