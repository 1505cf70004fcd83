// The GStreamer backend's sample grabber: GetCurrentBuffer's copy of the newest
// 640 x 480 frame (kept as the renderer's BGRx, delivered as bottom-up 24-bit
// rows) against memcpy of the 921,600 bytes it delivers, and, for reference,
// of the 1,228,800 bytes it keeps.
#include "backends/gstreamer/base/gst_headers.h"
// The test harness after the platform's headers (see gst_headers.h).
#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>

#include <cstring>
#include <random>
#include <vector>

#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/objects/internal_interfaces.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/gst_test_support.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// A row is 640 * 3 = 1920 bytes, already a multiple of 4, so 24-bit rows need no padding and the
// plain product is the whole size.
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;

// The fixed seed gives the same bytes on every run; each keeps the low 8 bits of one draw.
std::vector<std::uint8_t> RandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::mt19937 random(7);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// A grabber with buffering on that has seen one random BGRx frame.
class FedGrabber {
 public:
  // Any step that fails returns early and leaves ready_ false, so callers must check Ready()
  // before using Grabber().
  FedGrabber() {
    if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                filter_.PutVoid())) ||
        FAILED(filter_->QueryInterface(IID_ISampleGrabber, grabber_.PutVoid()))) {
      return;
    }
    ComPtr<gst_media::IGstGrabberFilter> ours;
    if (FAILED(filter_->QueryInterface(gst_media::IID_IGstGrabberFilter, ours.PutVoid()))) return;
    // Buffering has to be on before the push, or there would be no kept frame for GetCurrentBuffer
    // to return.
    grabber_->SetBufferSamples(TRUE);
    harness_ = gst_harness_new_with_element(ours->Element(), "sink", "src");
    gst_harness_set_src_caps_str(harness_, "video/x-raw,format=BGRx,width=640,height=480,framerate=30/1");
    const std::vector<std::uint8_t> picture = RandomBytes(std::size_t{kWidth} * kHeight * 4);
    // The push takes ownership of the buffer, which holds its own copy of picture, so the vector
    // may go at the end of the constructor.
    if (gst_harness_push(harness_, gst_buffer_new_memdup(picture.data(), picture.size())) != GST_FLOW_OK)
      return;
    // A null buffer asks for the size alone; 921,600 shows that the frame arrived and is delivered
    // at 3 bytes a pixel, not 4.
    LONG size = 0;
    ready_ = grabber_->GetCurrentBuffer(&size, nullptr) == S_OK && size == static_cast<LONG>(kFrameBytes);
  }
  // Runs before the members are released, so the harness lets go of the element while filter_
  // still holds the grabber.
  ~FedGrabber() {
    if (harness_ != nullptr) gst_harness_teardown(harness_);
  }

  bool Ready() const { return ready_; }
  ISampleGrabber* Grabber() { return grabber_.Get(); }

 private:
  ComPtr<IBaseFilter> filter_;
  ComPtr<ISampleGrabber> grabber_;
  GstHarness* harness_ = nullptr;
  bool ready_ = false;
};

void BM_GrabberCopy(benchmark::State& state) {
  FedGrabber fed;
  if (!fed.Ready()) {
    state.SkipWithError("the grabber kept no 640 x 480 frame");
    return;
  }
  std::vector<std::uint8_t> copy(kFrameBytes);
  for (auto _ : state) {
    // Set again on every pass because the call both reads and writes it: capacity in, size out.
    LONG size = static_cast<LONG>(copy.size());
    if (fed.Grabber()->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(copy.data())) != S_OK) {
      state.SkipWithError("GetCurrentBuffer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  // Counts delivered bytes, not the 4 a pixel that are read, so the rate compares directly with
  // BM_Memcpy.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void TimeMemcpy(benchmark::State& state, std::size_t bytes) {
  const std::vector<std::uint8_t> frame = RandomBytes(bytes);
  std::vector<std::uint8_t> copy(bytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Memcpy(benchmark::State& state) { TimeMemcpy(state, kFrameBytes); }
void BM_MemcpyKept(benchmark::State& state) { TimeMemcpy(state, std::size_t{kWidth} * kHeight * 4); }

}  // namespace

BENCHMARK(BM_GrabberCopy);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_MemcpyKept);

int main(int argc, char** argv) {
  // GStreamer looks for its registry cache and user plugins through the home directory as it
  // starts, so the home is switched first.
  gst_test::UsePrivateHome();
  gst_media::EnsureGstreamer();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
