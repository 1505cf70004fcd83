// The few window-system facilities the viewer uses: text conversion, window
// handles and styles, posted window messages, and the message-box flags.
#pragma once

#include "platform/com.h"

// The "ANSI" code page of this system is UTF-8.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

// Converts UTF-16 to the code page's bytes (both code pages above give UTF-8).
// source_length is a count of code units, or -1 for a null-terminated source
// (the terminator is then converted too). An unpaired surrogate becomes U+FFFD,
// never a copy of its bits. With capacity 0 the result is the byte count the
// conversion needs, and nothing is written. Otherwise the result is the exact
// number of bytes written, with no terminator added, and 0 when the input is
// empty, the arguments are invalid, or the output does not fit in capacity bytes;
// nothing is ever written beyond capacity bytes. default_char and used_default
// must be null for UTF-8.
int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* source, int source_length,
                        char* destination, int capacity, const char* default_char, BOOL* used_default);

// A window handle is the X11 window id; 0 is no window.
using HWND = unsigned long;
using OAHWND = LONG_PTR;

using WPARAM = std::uintptr_t;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

// The first message number free for a program's own messages.
inline constexpr UINT WM_APP = 0x8000;

// Queues a message for the window, from any thread; the window's form gets it
// in its WndProc on the thread that runs the user interface. FALSE when the
// queue is full (kMaxPostedMessages waiting) or cannot be made.
BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

inline constexpr LONG WS_CHILD = 0x40000000;
inline constexpr LONG WS_CLIPCHILDREN = 0x02000000;

inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;

inline constexpr int MB_OK = 0x00000000;
inline constexpr int IDOK = 1;
