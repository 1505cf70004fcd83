// ShowFrame's upright copy of a 640 x 480 frame into the frame bitmap, against
// memcpy of the same 921,600 bytes. The pane shares the frame bitmap here, so
// that ShowFrame's closing Assign has nothing to copy and the copy is timed
// alone; ShowFrame into a pane of its own is timed too, for reference.
// BM_ShowFrameCopyAgainstMemcpy times the two in pairs, back to back from the
// same source, in alternating order, and gives the median of the pairs'
// ratios: the two sides then share the machine's moment and the caches' state,
// where separate benchmarks, even interleaved, swing by a quarter from run to
// run on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "app/Unit1.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;

std::vector<BYTE> RandomFrame() {
  std::vector<BYTE> frame(kFrameBytes);
  std::mt19937 random(5);
  for (BYTE& byte : frame) byte = static_cast<BYTE>(random());
  return frame;
}

// The main window, made as the program makes it (no display needed: nothing
// is shown).
struct Window {
  Window() {
    application.CreateForm(Form1);
    form = Form1;
  }
  ~Window() {
    if (shared_pane) form->ImageCal->Picture->Bitmap.release();
    form->Close();
    Form1 = nullptr;
  }
  // Makes the pane's picture the frame bitmap itself: Assign is then a no-op.
  void SharePane() {
    form->ImageCal->Picture->Bitmap.reset(form->FrameBitmap.get());
    shared_pane = true;
  }

  TApplication application;
  TForm1* form = nullptr;
  bool shared_pane = false;
};

void TimeShowFrame(benchmark::State& state, bool share_pane) {
  Window window;
  if (share_pane) window.SharePane();
  const std::vector<BYTE> frame = RandomFrame();
  for (auto _ : state) {
    window.form->ShowFrame(kWidth, kHeight, frame.data(), static_cast<LONG>(frame.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void BM_ShowFrameCopy(benchmark::State& state) { TimeShowFrame(state, true); }
void BM_ShowFrameWithPane(benchmark::State& state) { TimeShowFrame(state, false); }

void BM_Memcpy(benchmark::State& state) {
  const std::vector<BYTE> frame = RandomFrame();
  std::vector<BYTE> copy(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void BM_ShowFrameCopyAgainstMemcpy(benchmark::State& state) {
  Window window;
  window.SharePane();
  const std::vector<BYTE> frame = RandomFrame();
  std::vector<BYTE> copy(kFrameBytes);
  using Clock = std::chrono::steady_clock;
  auto show_frame = [&] {
    const Clock::time_point start = Clock::now();
    window.form->ShowFrame(kWidth, kHeight, frame.data(), static_cast<LONG>(frame.size()));
    benchmark::ClobberMemory();
    return Clock::now() - start;
  };
  auto memcpy_frame = [&] {
    const Clock::time_point start = Clock::now();
    std::memcpy(copy.data(), frame.data(), kFrameBytes);
    benchmark::ClobberMemory();
    return Clock::now() - start;
  };
  std::vector<double> ratios;
  bool show_frame_first = true;
  for (auto _ : state) {
    Clock::duration shown{}, copied{};
    if (show_frame_first) {
      shown = show_frame();
      copied = memcpy_frame();
    } else {
      copied = memcpy_frame();
      shown = show_frame();
    }
    show_frame_first = !show_frame_first;
    if (copied.count() > 0) ratios.push_back(static_cast<double>(shown.count()) / copied.count());
  }
  if (ratios.empty()) {
    state.SkipWithError("no pair timed");
    return;
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}

}  // namespace

BENCHMARK(BM_ShowFrameCopyAgainstMemcpy);
BENCHMARK(BM_ShowFrameCopy);
BENCHMARK(BM_ShowFrameWithPane);
BENCHMARK(BM_Memcpy);
BENCHMARK_MAIN();
