#include "platform/posted_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace {

// A pipe that carries one byte per posted message; the messages themselves
// wait in a vector beside it. Both ends never block.
struct MessageQueue {
  std::mutex mutex;
  std::vector<PostedMessage> waiting;
  int read_end = -1;
  int write_end = -1;

  MessageQueue() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~MessageQueue() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
};

MessageQueue& Queue() {
  static MessageQueue queue;
  return queue;
}

}  // namespace

BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MessageQueue& queue = Queue();
  std::lock_guard lock(queue.mutex);
  if (queue.write_end < 0 || queue.waiting.size() >= kMaxPostedMessages) return FALSE;
  queue.waiting.push_back({window, message, wparam, lparam});
  // The pipe only signals: a full one is readable already.
  const char signal = 0;
  [[maybe_unused]] const ssize_t written = write(queue.write_end, &signal, 1);
  return TRUE;
}

int PostedMessagesDescriptor() { return Queue().read_end; }

std::vector<PostedMessage> TakePostedMessages() {
  MessageQueue& queue = Queue();
  std::lock_guard lock(queue.mutex);
  char drained[256];
  while (queue.read_end >= 0 && read(queue.read_end, drained, sizeof drained) > 0) {
  }
  std::vector<PostedMessage> taken;
  taken.swap(queue.waiting);
  return taken;
}
