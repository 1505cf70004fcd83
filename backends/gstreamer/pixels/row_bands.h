// A picture's rows converted on several cores at once, where the conversion is
// long enough for it to pay: the rows are cut into bands, which the calling
// thread and a few threads of the object's own take one by one until none is
// left, and the call returns when every band is done. A frame's conversion for
// the screen is the one long step between the driver's frame and the screen,
// so on a slow processor sharing it out shortens the time until the frame
// shows, by as many threads as the process may use cores but one (up to
// kMostThreads). Where the conversion is short, it stays on the calling
// thread: waking the others would cost more processor time than the little it
// would save. Short means that the quickest of the last window of kWindow
// pictures took less than the threshold in all; the quickest, since on a busy
// machine any one conversion may be held up by another program. A thread that is slow to wake
// only takes fewer bands: the frame never waits for a band that nobody has
// begun. Each band's rows are converted exactly as the whole picture's would
// be, so the picture is the same.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace gst_media {

class RowBands {
 public:
  static constexpr int kMostThreads = 4;
  // A band's rows at least: fewer are not worth taking apart.
  static constexpr int kLeastRows = 32;
  // Bands a thread, so that the others take over a late thread's part.
  static constexpr int kBandsPerThread = 4;
  // Pictures whose quickest conversion took less in all stay on one thread.
  static constexpr std::chrono::microseconds kWorthSharing{500};
  // The pictures that decide for the next as many.
  static constexpr int kWindow = 16;

  // Converts the rows [top, top + rows) of the picture; false on failure. It
  // refers to the caller's callable, which outlives the call to Run: a frame's
  // conversion copies and allocates nothing.
  class Convert {
   public:
    template <typename Callable>
    Convert(const Callable& callable)  // implicit: a lambda is passed as it is
        : callable_(&callable), call_([](const void* callable, int top, int rows) {
            return (*static_cast<const Callable*>(callable))(top, rows);
          }) {}
    bool operator()(int top, int rows) const { return call_(callable_, top, rows); }

   private:
    const void* callable_;
    bool (*call_)(const void* callable, int top, int rows);
  };

  // As many threads as this process may use cores but one, up to
  // kMostThreads, the caller's own among them; the others start with the
  // first picture, whether it is shared out or not.
  RowBands();
  RowBands(int threads, std::chrono::nanoseconds worth_sharing);
  ~RowBands();
  RowBands(const RowBands&) = delete;
  RowBands& operator=(const RowBands&) = delete;

  // Calls convert over rows [0, height): in one call, or, after a window of
  // kWindow pictures whose every conversion took worth_sharing or more, over
  // bands whose tops are multiples of align (2 for pictures whose chroma rows
  // are shared by two). Returns when all have returned: true when every one
  // returned true.
  bool Run(int height, int align, const Convert& convert);

 private:
  // Takes the picture's bands one by one while any is left; with the lock held.
  void TakeBands(std::unique_lock<std::mutex>& lock);
  void Work();
  // Notes the time a picture's conversion took, and decides at each window's end.
  void Record(std::chrono::nanoseconds work);

  const int threads_;
  const std::chrono::nanoseconds worth_sharing_;
  // Whether pictures are shared out: decided by the quickest conversion (its
  // bands' times added up) of each kWindow pictures, for the next kWindow.
  bool sharing_;
  std::chrono::nanoseconds quickest_ = std::chrono::nanoseconds::max();
  int recorded_ = 0;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  // The picture being cut; no bands (bands_ 0) between pictures.
  const Convert* convert_ = nullptr;
  int height_ = 0;
  int step_ = 0;
  int bands_ = 0;
  int next_band_ = 0;
  int converting_ = 0;
  bool failed_ = false;
  std::chrono::nanoseconds work_{0};
  unsigned long picture_ = 0;
  bool stopping_ = false;
};

}  // namespace gst_media
