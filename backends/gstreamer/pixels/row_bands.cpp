#include "backends/gstreamer/pixels/row_bands.h"

#include <sched.h>

#include <algorithm>

namespace gst_media {

namespace {

// The cores this process may run on, which a desktop or a test may restrict.
int UsableCores() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 1;
  return std::max(1, CPU_COUNT(&allowed));
}

}  // namespace

RowBands::RowBands() : RowBands(UsableCores()) {}

RowBands::RowBands(int bands) : most_bands_(std::clamp(bands, 1, kMostBands)) {}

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
  const int count = std::clamp(height / kLeastRows, 1, most_bands_);
  if (count == 1) return convert(0, height);
  // Equal bands, each top on the alignment; the last takes what is left.
  const int step = ((height + count - 1) / count + align - 1) / align * align;
  std::unique_lock<std::mutex> lock(mutex_);
  bands_.assign(static_cast<std::size_t>(count), Band{});
  for (int i = 0; i < count; ++i) {
    bands_[i].top = std::min(i * step, height);
    bands_[i].rows = std::min(step, height - bands_[i].top);
  }
  while (workers_.size() + 1 < static_cast<std::size_t>(most_bands_))
    workers_.emplace_back(&RowBands::Work, this, workers_.size() + 1);
  convert_ = &convert;
  unfinished_ = count - 1;
  ++round_;
  const Band first = bands_[0];
  lock.unlock();
  started_.notify_all();
  const bool first_converted = first.rows == 0 || convert(first.top, first.rows);
  lock.lock();
  finished_.wait(lock, [this] { return unfinished_ == 0; });
  convert_ = nullptr;
  return first_converted &&
         std::all_of(bands_.begin() + 1, bands_.end(), [](const Band& band) { return band.converted; });
}

void RowBands::Work(std::size_t index) {
  unsigned long seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    started_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    if (index >= bands_.size()) continue;  // fewer bands this time
    const Band band = bands_[index];
    const Convert& convert = *convert_;
    lock.unlock();
    const bool converted = band.rows == 0 || convert(band.top, band.rows);
    lock.lock();
    bands_[index].converted = converted;
    if (--unfinished_ == 0) finished_.notify_one();
  }
}

}  // namespace gst_media
