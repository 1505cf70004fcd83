// The real viewer in this process on a private Xvfb, with the virtual camera
// (VIRTUALCAM_DEVICES, the raw camera at 640 x 480 unless set) streaming
// (BENCH_XVFB_WITHOUT_SHM=1 starts Xvfb without MIT-SHM):
// - a whole Capture, from the click handler to the pane's picture replaced,
//   and until the still's pixels are on the screen (the X server has carried
//   out the drawing);
// - Open, from the click to the first frame on screen (the live pane's pixels
//   read back from the X server), then Device Close, from the click to the
//   device released and the pane cleared on screen, again and again; the
//   first Open of the process, which also starts GStreamer, on its own;
// - for scale, one memcpy of a frame after the same pause as between Captures.
// Each reports its median (and 90th percentile) as counters in milliseconds.
#include <FL/Fl.H>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/gst/gst_test_support.h"
#include "tests/live/live_viewer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

LiveViewer* window = nullptr;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[index];
}

void Report(benchmark::State& state, const char* name, const std::vector<double>& samples) {
  state.counters[std::string(name) + "_median_ms"] = Percentile(samples, 0.5);
  state.counters[std::string(name) + "_p90_ms"] = Percentile(samples, 0.9);
}

// Runs the loop until condition holds or the limit passes; whether it held.
template <class Condition>
bool PumpUntil(Condition condition, milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) return false;
    window->Pump(std::chrono::microseconds(500));
  }
  return true;
}

// Opens the device and measures until its picture is on screen: the time,
// and the part of it spent in the click handler.
bool TimedOpen(double& to_picture, double& in_handler) {
  TForm1& form = window->Form();
  const auto start = Clock::now();
  window->Click(form.Button1);
  const auto handled = Clock::now();
  if (form.Graph == nullptr) return false;
  // The screen is read between turns of the loop, as the window would idle.
  while (!window->PaneShowsPicture()) {
    if (Clock::now() - start > milliseconds(5000)) return false;
    Fl::wait(0.0002);
  }
  to_picture = Milliseconds(Clock::now() - start);
  in_handler = Milliseconds(handled - start);
  return true;
}

// Closes the device; the milliseconds until the graph is released and the pane
// no longer shows the picture, or a negative value when it still does.
double CloseDevice() {
  const auto start = Clock::now();
  window->Click(window->Form().Button7);
  // The pane goes back to the window's own colour before the next Open.
  const bool cleared = window->Form().Graph == nullptr &&
                       PumpUntil([] { return !window->PaneShowsPicture(); }, milliseconds(2000));
  return cleared ? Milliseconds(Clock::now() - start) : -1;
}

// The process's first Open: GStreamer starts, loads its registry (kept warm by
// main, as on a machine where it has run before) and lists the devices.
void BM_FirstOpen(benchmark::State& state) {
  for (auto _ : state) {
    double to_picture = 0;
    double in_handler = 0;
    if (window->Form().Graph != nullptr || !TimedOpen(to_picture, in_handler)) {
      state.SkipWithError("the first Open showed no picture (or was not the first)");
      return;
    }
    state.SetIterationTime(to_picture / 1000);
    state.counters["open_ms"] = to_picture;
    state.counters["open_handler_ms"] = in_handler;
    CloseDevice();
  }
}

void BM_OpenToFirstFrame(benchmark::State& state) {
  std::vector<double> to_picture;
  std::vector<double> in_handler;
  std::vector<double> closed;
  for (auto _ : state) {
    double shown = 0;
    double handled = 0;
    if (!TimedOpen(shown, handled)) {
      state.SkipWithError("Open showed no picture");
      return;
    }
    // Streaming for a while, as before a user's Close.
    window->Pump(milliseconds(100));
    state.SetIterationTime(shown / 1000);
    to_picture.push_back(shown);
    in_handler.push_back(handled);
    closed.push_back(CloseDevice());
    if (closed.back() < 0) {
      state.SkipWithError("Device Close left the picture in the pane");
      return;
    }
  }
  Report(state, "open", to_picture);
  Report(state, "open_handler", in_handler);
  Report(state, "close", closed);
}

void BM_Capture(benchmark::State& state) {
  TForm1& form = window->Form();
  if (form.Graph == nullptr) window->Click(form.Button1);
  if (!PumpUntil([] { return window->HasFrame(); }, milliseconds(3000))) {
    state.SkipWithError("no frame to capture");
    return;
  }
  TBitmap& pane = *form.ImageCal->Picture->Bitmap;
  std::vector<double> handler;
  std::vector<double> drawn;
  for (auto _ : state) {
    // A new frame comes between two Captures, as between two clicks.
    window->Pump(milliseconds(35));
    const std::uint64_t before = pane.Revision();
    const auto start = Clock::now();
    form.Button5->Click();
    const auto replaced = Clock::now();
    form.UpdatePeers();
    Fl::flush();
    window->Sync();
    const auto shown = Clock::now();
    if (pane.Revision() == before) {
      state.SkipWithError("Capture did not replace the picture");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(replaced - start).count());
    handler.push_back(Milliseconds(replaced - start));
    drawn.push_back(Milliseconds(shown - start));
  }
  Report(state, "capture", handler);
  Report(state, "capture_drawn", drawn);
  window->Click(form.Button7);
}

// One memcpy of a 640 x 480 BGR frame after the same pause as between two
// Captures, with the camera streaming: what one pass over the picture costs
// when the caches no longer hold it, the unit of Capture's passes.
void BM_FrameCopyAfterPause(benchmark::State& state) {
  TForm1& form = window->Form();
  if (form.Graph == nullptr) window->Click(form.Button1);
  std::vector<unsigned char> from(640 * 480 * 3, 1);
  std::vector<unsigned char> to(from.size(), 2);
  std::vector<double> copied;
  for (auto _ : state) {
    window->Pump(milliseconds(35));
    const auto start = Clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    const auto done = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    copied.push_back(Milliseconds(done - start));
    from[copied.size() % from.size()] ^= 1;  // a source that changes, as frames do
  }
  Report(state, "frame_copy", copied);
  window->Click(form.Button7);
}

}  // namespace

BENCHMARK(BM_FirstOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCopyAfterPause)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  gst_test::UsePrivateHome();
  setenv("GST_PLUGIN_PATH", VIRTUALCAM_PLUGIN_DIR, 1);
  setenv("VIRTUALCAM_DEVICES", "camera", 0);
  // The registry as a machine has it once GStreamer has run there.
  if (std::system("gst-inspect-1.0 virtualcamsrc > /dev/null") != 0) {
    std::fprintf(stderr, "gst-inspect-1.0 could not load the virtual camera from %s\n",
                 VIRTUALCAM_PLUGIN_DIR);
    return 1;
  }
  // BENCH_XVFB_WITHOUT_SHM=1: an X server without MIT-SHM, the fallback's figure.
  const char* without_shm = std::getenv("BENCH_XVFB_WITHOUT_SHM");
  gst_test::PrivateXServer x_server(without_shm != nullptr && std::string(without_shm) == "1"
                                        ? std::vector<std::string>{"-extension", "MIT-SHM"}
                                        : std::vector<std::string>{});
  if (!x_server.Running()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  int status = 0;
  {
    LiveViewer shown;
    window = &shown;
    benchmark::RunSpecifiedBenchmarks();
    if (!shown.Recorder().messages.empty()) {
      std::fprintf(stderr, "the viewer showed %zu message(s)\n", shown.Recorder().messages.size());
      status = 1;
    }
    window = nullptr;
  }
  benchmark::Shutdown();
  return status;
}
