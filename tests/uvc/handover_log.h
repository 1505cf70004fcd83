// The camera's hand-over log, in the virtual camera's format: a line
// "<counter> <nanoseconds>" for each frame as its first payload goes out, the
// counter being the 16 bits the picture's frame counter shows and the time
// CLOCK_MONOTONIC, so that a reader of the screen can tell how long each
// frame took to show.
#pragma once

#include <cstdint>
#include <string>

#include "tests/uvc/unique_fd.h"

class HandoverLog {
 public:
  // Notes nothing.
  HandoverLog() = default;
  // Appends to the file at `path`; notes nothing when it cannot be opened,
  // with `why` set.
  HandoverLog(const std::string& path, std::string& why);

  // CLOCK_MONOTONIC in nanoseconds.
  static int64_t Now();

  // Notes frame `number`, which left at `nanoseconds`; false when nothing
  // was written (no file, or a failed write: the line is lost, the stream
  // goes on).
  bool Note(uint64_t number, int64_t nanoseconds);

 private:
  UniqueFd file_;
};
