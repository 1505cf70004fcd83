/*
 * Appends lines of a number and a nanosecond time to a file; a failed open is reported through
 * `why`, and every later Note then returns false.
 */
#include "tests/uvc/handover_log.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

HandoverLog::HandoverLog(const std::string& path, std::string& why)
    : file_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
  if (!file_.valid()) why = "cannot write to " + path + ": " + strerror(errno);
}

int64_t HandoverLog::Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool HandoverLog::Note(uint64_t number, int64_t nanoseconds) {
  if (!file_.valid()) return false;
  char line[48];
  // The number wraps at 16 bits, so 65537 is written as 1; the longest line is 27 characters.
  const int length =
      std::snprintf(line, sizeof line, "%" PRIu64 " %" PRId64 "\n", number & 0xFFFF, nanoseconds);
  // One write a line, so that lines of an appended file never interleave.
  return write(file_.get(), line, static_cast<std::size_t>(length)) == length;
}
