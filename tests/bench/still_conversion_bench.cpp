// ShowFrame's upright copy of a 640 x 480 frame into the frame bitmap, against
// memcpy of the same 921,600 bytes. The pane shares the frame bitmap here, so
// that ShowFrame's closing Assign has nothing to copy and the copy is timed
// alone; ShowFrame into a pane of its own is timed too, for reference.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(BM_ShowFrameCopy);
BENCHMARK(BM_ShowFrameWithPane);
BENCHMARK(BM_Memcpy);
BENCHMARK_MAIN();
