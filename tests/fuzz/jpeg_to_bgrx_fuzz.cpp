// The scaled Motion JPEG reader on any bytes a device may send as a frame,
// with any least size; half the inputs are a real frame with bytes changed and
// cut short, so that most of them get past the header into the decoding: a frame it starts decodes into
// exactly the rows and columns it gave (AddressSanitizer sees any byte written past them, or read past the
// frame), within the size it promises; one it refuses says why; nothing leaks, and the same reader takes the
// next frame.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "backends/gstreamer/pixels/jpeg_to_bgrx.h"
#include "tests/jpeg/jpeg_encoding.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A 4:2:0 frame of 100 x 60, a pattern of colours.
std::vector<std::uint8_t> RealFrame() {
  constexpr int kWidth = 100;
  constexpr int kHeight = 60;
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(i % (kWidth * 3) * 7 + i / (kWidth * 3));
  return gst_test::EncodeJpeg(pixels, kWidth, kHeight, false, 2, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int least_width = input.ConsumeIntegralInRange(0, 2000);
  const int least_height = input.ConsumeIntegralInRange(0, 2000);
  const bool finish = input.ConsumeBool();
  std::vector<std::uint8_t> frame;
  if (input.ConsumeBool()) {
    static const std::vector<std::uint8_t> real = RealFrame();
    frame = real;
    frame.resize(input.ConsumeIntegralInRange<std::size_t>(0, frame.size()));
    while (!frame.empty() && input.remaining_bytes() >= 3) {
      const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, frame.size() - 1);
      frame[at] = input.ConsumeIntegral<std::uint8_t>();
    }
  } else {
    frame = input.ConsumeRemainingBytes<std::uint8_t>();
  }

  static JpegToBgrx* reader = jpeg_to_bgrx_new();
  Check(reader != nullptr);
  int width = 0;
  int height = 0;
  if (!jpeg_to_bgrx_start(reader, frame.data(), frame.size(), least_width, least_height, &width, &height)) {
    Check(jpeg_to_bgrx_message(reader)[0] != '\0');
    return 0;
  }
  Check(width >= 1 && height >= 1 && width <= JPEG_TO_BGRX_MAX_SIDE && height <= JPEG_TO_BGRX_MAX_SIDE);
  // Half the time the frame is left started, as when no buffer could be had
  // for it: the next start drops it.
  if (!finish) return 0;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> picture(stride * static_cast<std::size_t>(height));
  if (!jpeg_to_bgrx_finish(reader, picture.data(), stride)) Check(jpeg_to_bgrx_message(reader)[0] != '\0');
  return 0;
}
