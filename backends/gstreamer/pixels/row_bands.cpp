#include "backends/gstreamer/pixels/row_bands.h"

#include <sched.h>

#include <algorithm>

namespace gst_media {

namespace {

// All but one of the cores this process may run on (a desktop or a test may
// restrict them): the one stays free for what the frame waits on besides, the
// X server drawing it and the driver bringing the next.
int AllCoresButOne() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 1;
  return std::max(1, CPU_COUNT(&allowed) - 1);
}

}  // namespace

RowBands::RowBands() : RowBands(AllCoresButOne(), kWorthSharing) {}

RowBands::RowBands(int threads, std::chrono::nanoseconds worth_sharing)
    : threads_(std::clamp(threads, 1, kMostThreads)),
      worth_sharing_(worth_sharing),
      sharing_(worth_sharing <= std::chrono::nanoseconds(0)) {}

RowBands::~RowBands() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool RowBands::Run(int height, int align, const Convert& convert) {
  align = std::max(align, 1);
  const int bands = std::clamp(height / kLeastRows, 1, threads_ * kBandsPerThread);
  // The threads start with the first picture, shared out or not, so that none
  // comes later in a stream that runs on.
  if (workers_.empty() && threads_ > 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (workers_.size() + 1 < static_cast<std::size_t>(threads_))
      workers_.emplace_back(&RowBands::Work, this);
  }
  if (bands == 1 || threads_ == 1 || !sharing_) {
    const auto start = std::chrono::steady_clock::now();
    const bool converted = convert(0, height);
    Record(std::chrono::steady_clock::now() - start);
    return converted;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  convert_ = &convert;
  height_ = height;
  // Equal bands, each top on the alignment; the last takes what is left.
  step_ = ((height + bands - 1) / bands + align - 1) / align * align;
  bands_ = (height + step_ - 1) / step_;
  next_band_ = 0;
  failed_ = false;
  work_ = std::chrono::nanoseconds(0);
  ++picture_;
  started_.notify_all();
  TakeBands(lock);
  finished_.wait(lock, [this] { return converting_ == 0; });
  const bool converted = !failed_;
  Record(work_);
  convert_ = nullptr;
  bands_ = next_band_ = 0;
  return converted;
}

void RowBands::Record(std::chrono::nanoseconds work) {
  quickest_ = std::min(quickest_, work);
  if (++recorded_ < kWindow) return;
  sharing_ = quickest_ >= worth_sharing_;
  quickest_ = std::chrono::nanoseconds::max();
  recorded_ = 0;
}

void RowBands::TakeBands(std::unique_lock<std::mutex>& lock) {
  while (next_band_ < bands_) {
    const int top = next_band_++ * step_;
    const int rows = std::min(step_, height_ - top);
    const Convert& convert = *convert_;
    ++converting_;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    const bool converted = convert(top, rows);
    const auto took = std::chrono::steady_clock::now() - start;
    lock.lock();
    work_ += took;
    failed_ = failed_ || !converted;
    --converting_;
  }
  if (converting_ == 0) finished_.notify_one();
}

void RowBands::Work() {
  unsigned long seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    started_.wait(lock, [&] { return stopping_ || picture_ != seen; });
    if (stopping_) return;
    seen = picture_;
    TakeBands(lock);
  }
}

}  // namespace gst_media
