// Text between GStreamer (UTF-8) and the interfaces (UTF-16 BSTRs).
#pragma once

#include <string>

#include "platform/com.h"

namespace gst_media {

// A new BSTR (the caller owns it) with the UTF-16 form of text. Bytes that are
// not valid UTF-8 become U+FFFD. Null when the text is too long to allocate.
BSTR Utf8ToBstr(const char* text);

// The UTF-8 form of a null-terminated UTF-16 text; unpaired surrogates become
// U+FFFD. Empty for a null text.
std::string WideToUtf8(LPCWSTR text);

// Whether a null-terminated UTF-16 text equals an ASCII name.
bool WideEquals(LPCWSTR text, const char* ascii);

}  // namespace gst_media
