// The preview's per-frame conversion (libyuv, as the screen converter runs it)
// against a plain copy of the frame's bytes: a 640 x 480 YUY2 frame into the
// window's BGRx against memcpy of its 614,400 bytes and of the 1,228,800 BGRx
// bytes it writes; and, for reference, a 1920 x 1080 I420 frame (a decoded
// Full HD webcam) scaled and converted into the same window.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/pixels/screen_fit.h"

namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
constexpr std::size_t kWindowBytes = std::size_t{kWindowWidth} * kWindowHeight * 4;

// A mapped frame of random bytes in one format and size.
class RandomFrame {
 public:
  RandomFrame(GstVideoFormat format, int width, int height) {
    gst_video_info_set_format(&info_, format, width, height);
    bytes_.resize(GST_VIDEO_INFO_SIZE(&info_));
    std::mt19937 random(7);
    for (std::uint8_t& byte : bytes_) byte = static_cast<std::uint8_t>(random());
    buffer_ = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, bytes_.data(), bytes_.size(), 0,
                                          bytes_.size(), nullptr, nullptr);
    mapped_ = gst_video_frame_map(&frame_, &info_, buffer_, GST_MAP_READ);
  }
  ~RandomFrame() {
    if (mapped_) gst_video_frame_unmap(&frame_);
    gst_buffer_unref(buffer_);
  }
  RandomFrame(const RandomFrame&) = delete;
  RandomFrame& operator=(const RandomFrame&) = delete;

  bool Mapped() const { return mapped_; }
  const GstVideoFrame& Frame() const { return frame_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  GstVideoInfo info_{};
  std::vector<std::uint8_t> bytes_;
  GstBuffer* buffer_ = nullptr;
  GstVideoFrame frame_{};
  bool mapped_ = false;
};

void Convert(benchmark::State& state, GstVideoFormat format, int width, int height) {
  gst_media::EnsureGstreamer();
  const RandomFrame in(format, width, height);
  gst_media::ScreenFit fit;
  std::vector<std::uint8_t> window(kWindowBytes);
  if (!in.Mapped() || !fit.Fit(in.Frame(), window.data(), kWindowWidth * 4, kWindowWidth, kWindowHeight)) {
    state.SkipWithError("libyuv does not take the frame");
    return;
  }
  for (auto _ : state) {
    fit.Fit(in.Frame(), window.data(), kWindowWidth * 4, kWindowWidth, kWindowHeight);
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
}

void Copy(benchmark::State& state, std::size_t bytes) {
  const std::vector<std::uint8_t> from(bytes, 0x5A);
  std::vector<std::uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

void BM_ConvertYuy2(benchmark::State& state) {
  Convert(state, GST_VIDEO_FORMAT_YUY2, kWindowWidth, kWindowHeight);
}
void BM_MemcpyYuy2(benchmark::State& state) { Copy(state, std::size_t{kWindowWidth} * kWindowHeight * 2); }
void BM_MemcpyBgrx(benchmark::State& state) { Copy(state, kWindowBytes); }
void BM_ScaleConvertI420Hd(benchmark::State& state) { Convert(state, GST_VIDEO_FORMAT_I420, 1280, 720); }
void BM_MemcpyI420Hd(benchmark::State& state) { Copy(state, std::size_t{1280} * 720 * 3 / 2); }
void BM_ScaleConvertI420FullHd(benchmark::State& state) { Convert(state, GST_VIDEO_FORMAT_I420, 1920, 1080); }
void BM_MemcpyI420FullHd(benchmark::State& state) { Copy(state, std::size_t{1920} * 1080 * 3 / 2); }

BENCHMARK(BM_ConvertYuy2);
BENCHMARK(BM_MemcpyYuy2);
BENCHMARK(BM_MemcpyBgrx);
BENCHMARK(BM_ScaleConvertI420Hd);
BENCHMARK(BM_MemcpyI420Hd);
BENCHMARK(BM_ScaleConvertI420FullHd);
BENCHMARK(BM_MemcpyI420FullHd);

}  // namespace

BENCHMARK_MAIN();
