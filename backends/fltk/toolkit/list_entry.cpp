#include "backends/fltk/toolkit/list_entry.h"

namespace fltk_vcl {

namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string OnOneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControl(byte)) {
      line += '^';
      line += static_cast<char>(byte ^ 0x40);
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

std::string ListEntryText(const std::string& entry) {
  const std::string text = OnOneLine(entry);
  if (text.size() <= kLongestListEntry) return text;
  std::size_t end = kLongestListEntry;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

}  // namespace fltk_vcl
