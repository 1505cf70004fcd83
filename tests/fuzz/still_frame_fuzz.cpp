// The Capture command with grabbers of every behaviour: any reported sample
// size (negative, empty, smaller or larger than a frame), a sample that changes
// size between the size query and the copy, failures on either call, and a
// grabber that reports more than it was given room for. GrabFrame hands out a
// buffer only when both calls succeed within the room it allocated (and then
// exactly the sample), and nothing otherwise; ShowFrame reads no byte beyond
// the sample (AddressSanitizer) and shows its whole rows upright, black above;
// a failed grab leaves the picture as it was; nothing leaks.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/Unit1.h"
#include "platform/com_object.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr LONG kRowBytes = kWidth * 3;
constexpr LONG kFrameBytes = kRowBytes * kHeight;
// What a fake sample may hold (rows beyond a frame are never shown); the size
// a grabber reports may be far larger.
constexpr LONG kLargestSample = kFrameBytes + 4 * kRowBytes;
constexpr LONG kLargestReported = 64 << 20;
constexpr HRESULT kCodes[] = {S_FALSE, VFW_E_WRONG_STATE, E_POINTER, E_OUTOFMEMORY, E_FAIL};

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Script {
  HRESULT query_hr = S_OK;
  LONG query_size = kFrameBytes;
  HRESULT copy_hr = S_OK;
  LONG sample_size = kFrameBytes;  // the newest sample when the copy is asked for
  bool honest = true;              // false: claims S_OK for a sample larger than the room
  std::uint32_t seed = 1;
};

LONG PickQuerySize(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return input.ConsumeIntegralInRange<LONG>(INT32_MIN, kLargestReported);
    case 1:
      return input.ConsumeIntegralInRange<LONG>(0, 4 * kRowBytes);
    case 2:
      return kFrameBytes + input.ConsumeIntegralInRange<LONG>(-2 * kRowBytes, 2 * kRowBytes);
    default:
      return kFrameBytes;
  }
}

LONG PickSampleSize(FuzzedDataProvider& input, LONG query_size) {
  std::int64_t size = query_size;
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      size = input.ConsumeIntegralInRange<LONG>(0, kLargestSample);
      break;
    case 1:
      size += input.ConsumeIntegralInRange<LONG>(-kRowBytes, kRowBytes);
      break;
    default:
      break;  // unchanged since the size query
  }
  return static_cast<LONG>(std::clamp<std::int64_t>(size, 0, kLargestSample));
}

Script ReadScript(FuzzedDataProvider& input) {
  Script script;
  if (input.ConsumeIntegralInRange(0, 7) == 0) script.query_hr = input.PickValueInArray(kCodes);
  script.query_size = PickQuerySize(input);
  if (input.ConsumeIntegralInRange(0, 7) == 0) script.copy_hr = input.PickValueInArray(kCodes);
  script.sample_size = PickSampleSize(input, script.query_size);
  script.honest = input.ConsumeIntegralInRange(0, 7) != 0;
  script.seed = input.ConsumeIntegral<std::uint32_t>() | 1;
  return script;
}

class Graph final : public ComObject<IGraphBuilder> {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
};

class Grabber final : public ComObject<ISampleGrabber> {
 public:
  Grabber(const Script& script, const std::vector<BYTE>& sample) : script_(script), sample_(sample) {}

  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT SetOneShot(BOOL) override { return S_OK; }
  HRESULT SetMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
  HRESULT SetBufferSamples(BOOL) override { return S_OK; }

  HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) override {
    Check(size != nullptr);
    ++calls;
    if (calls == 1) {
      Check(buffer == nullptr);  // the size is asked for first
      if (script_.query_hr == S_OK) *size = script_.query_size;
      return script_.query_hr;
    }
    Check(calls == 2 && buffer != nullptr);
    // The room given is what the size query reported.
    Check(*size == script_.query_size);
    room = *size;
    if (script_.copy_hr != S_OK) return script_.copy_hr;
    const LONG sample = static_cast<LONG>(sample_.size());
    if (sample > room && script_.honest) return E_OUTOFMEMORY;
    // Every byte this writes is inside the room the window gave.
    if (sample > 0) std::memcpy(buffer, sample_.data(), static_cast<std::size_t>(std::min(sample, room)));
    *size = sample;
    return S_OK;
  }

  int calls = 0;
  LONG room = 0;

 private:
  const Script& script_;
  const std::vector<BYTE>& sample_;
};

std::vector<BYTE> MakeSample(const Script& script) {
  std::vector<BYTE> sample(static_cast<std::size_t>(script.sample_size));
  std::uint32_t state = script.seed;
  for (BYTE& byte : sample) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<BYTE>(state >> 24);
  }
  return sample;
}

// Whether the grab must succeed, by the rule: both calls S_OK, a positive
// reported size, and a sample that fits the room allocated for it.
bool GrabMustSucceed(const Script& script) {
  if (script.query_hr != S_OK || script.query_size <= 0) return false;
  if (script.copy_hr != S_OK) return false;
  return script.sample_size <= script.query_size;
}

// The picture shows the sample's whole rows, bottom row first in the sample,
// upright; rows the sample does not hold whole are black.
void CheckPicture(const TBitmap& picture, const std::vector<BYTE>& sample) {
  Check(picture.PixelFormat() == pf24bit && picture.Width() == kWidth && picture.Height() == kHeight);
  const std::size_t rows_held = sample.size() / kRowBytes;
  static const std::vector<BYTE> black(kRowBytes, 0);
  for (int row = 0; row < kHeight; ++row) {
    const std::size_t source_row = static_cast<std::size_t>(kHeight - 1 - row);
    const BYTE* expected = source_row < rows_held ? sample.data() + source_row * kRowBytes : black.data();
    Check(std::memcmp(picture.ScanLine(row), expected, kRowBytes) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Script script = ReadScript(input);
  const std::vector<BYTE> sample = MakeSample(script);
  const bool must_succeed = GrabMustSucceed(script);
  const long live_before = LiveComObjects();

  TForm1 form(nullptr);
  form.FormCreate(nullptr);
  auto* graph = new Graph();
  auto* grabber = new Grabber(script, sample);
  form.Graph = graph;
  form.SampleGrabber = grabber;

  // The grab on its own: a buffer of exactly the sample, or nothing at all.
  BYTE* buffer = reinterpret_cast<BYTE*>(&form);  // must be overwritten
  LONG grabbed = -1;
  const bool grabbed_ok = form.GrabFrame(buffer, grabbed);
  Check(grabbed_ok == must_succeed);
  if (grabbed_ok) {
    Check(buffer != nullptr && grabbed == script.sample_size);
    Check(grabber->room == script.query_size);
    Check(std::equal(sample.begin(), sample.end(), buffer));
  } else {
    Check(buffer == nullptr && grabbed == 0);
    // The copy is asked for only after a usable size.
    Check(grabber->calls == (script.query_hr == S_OK && script.query_size > 0 ? 2 : 1));
  }
  std::free(buffer);

  // The whole command, with the same grabber behaviour.
  grabber->calls = 0;
  const TBitmap& picture = *form.ImageCal->Picture->Bitmap;
  const std::uint64_t revision_before = picture.Revision();
  form.Button5Click(nullptr);
  if (must_succeed) {
    CheckPicture(picture, sample);
  } else {
    Check(picture.Revision() == revision_before);
  }

  form.Graph = nullptr;
  form.SampleGrabber = nullptr;
  graph->Release();
  grabber->Release();
  Check(LiveComObjects() == live_before);
  return 0;
}
