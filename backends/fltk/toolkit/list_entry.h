// The text of a device box entry as its drop-down list shows it.
#pragma once

#include <string>

namespace fltk_vcl {

// Entries longer than this are cut in the drop-down list (on a character
// boundary, with "..."), so that a very long name cannot make the list wider
// than the screen; the edit field shows the whole text.
inline constexpr std::size_t kLongestListEntry = 160;

// The entry on one line: each control character (a newline, a tab, a null, DEL)
// as the edit field shows it, a caret and a letter ("^J"), then cut to
// kLongestListEntry bytes. The entry itself is not changed.
std::string ListEntryText(const std::string& entry);

}  // namespace fltk_vcl
