// A picture's rows converted on several cores at once: the rows are cut into
// bands, one for each thread, the calling thread taking the first, and the
// call returns when every band is done. A frame's conversion for the screen is
// the one long step between the driver's frame and the screen, so sharing it
// out shortens the time until the frame shows, by as many cores as the process
// may use (up to kMostBands). Each band's rows are converted exactly as the
// whole picture's would be, so the picture is the same.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gst_media {

class RowBands {
 public:
  static constexpr int kMostBands = 4;
  // A band's rows at least: fewer are not worth a thread's wake-up.
  static constexpr int kLeastRows = 64;

  // Converts the rows [top, top + rows) of the picture; false on failure.
  using Convert = std::function<bool(int top, int rows)>;

  // As many bands as this process may use cores, up to kMostBands; the
  // threads start with the first picture that is cut.
  RowBands();
  explicit RowBands(int bands);
  ~RowBands();
  RowBands(const RowBands&) = delete;
  RowBands& operator=(const RowBands&) = delete;

  // Calls convert over bands covering rows [0, height) whose tops are
  // multiples of align (2 for pictures whose chroma rows are shared by two),
  // and returns when all have returned: true when every one returned true.
  bool Run(int height, int align, const Convert& convert);

 private:
  struct Band {
    int top = 0;
    int rows = 0;
    bool converted = false;
  };

  void Work(std::size_t index);

  const int most_bands_;
  std::vector<std::thread> workers_;  // the bands after the first
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  std::vector<Band> bands_;
  const Convert* convert_ = nullptr;
  unsigned long round_ = 0;
  int unfinished_ = 0;
  bool stopping_ = false;
};

}  // namespace gst_media
