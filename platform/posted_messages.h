// The queue behind PostMessage, as the user interface drains it: a descriptor
// that is readable while messages wait, and the messages themselves.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32.h"

struct PostedMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Messages beyond this many waiting are refused: a window that never drains
// its queue does not make it grow without end.
inline constexpr std::size_t kMaxPostedMessages = 1024;

// Readable while messages wait; -1 when the queue could not be made. The same
// descriptor for the life of the process.
int PostedMessagesDescriptor();

// The messages posted so far, oldest first; the queue is left empty and the
// descriptor unreadable until the next one.
std::vector<PostedMessage> TakePostedMessages();
