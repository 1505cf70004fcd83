// Choosing the capture filter's format: the first VideoInfo capability of the
// requested size.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/Unit1.h"
#include "capture/media_type.h"
#include "platform/com_ptr.h"

namespace {

// A pin may report a configuration structure larger than the standard one; it
// gets a buffer of its size, up to this bound.
constexpr int kLargestConfigurationRecord = 1 << 20;

bool IsVideoInfoOfSize(const AM_MEDIA_TYPE& type, int width, int height) {
  if (!(type.formattype == FORMAT_VideoInfo)) return false;
  // A block that is absent or shorter than the header it claims is no match.
  if (type.pbFormat == nullptr || type.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  VIDEOINFOHEADER header;
  std::memcpy(&header, type.pbFormat, sizeof header);
  return header.bmiHeader.biWidth == width && header.bmiHeader.biHeight == height;
}

void FreeMediaType(AM_MEDIA_TYPE* type) {
  ReleaseMediaType(type);
  CoTaskMemFree(type);
}

}  // namespace

HRESULT TForm1::SetCaptureFormat(int width, int height) {
  // Locals go in reverse order: the pin is released first, then the interface.
  ComPtr<IAMStreamConfig> stream_config;
  ComPtr<IPin> pin;
  HRESULT hr = CaptureFilter->FindPin(u"0", pin.Put());
  if (FAILED(hr) || !pin) return hr;
  hr = pin->QueryInterface(IID_IAMStreamConfig, stream_config.PutVoid());
  if (FAILED(hr) || !stream_config) return hr;

  int count = 0;
  int record_size = 0;
  hr = stream_config->GetNumberOfCapabilities(&count, &record_size);
  if (FAILED(hr)) return hr;
  if (record_size > kLargestConfigurationRecord) return E_OUTOFMEMORY;
  std::vector<BYTE> configuration(std::max<std::size_t>(sizeof(VIDEO_STREAM_CONFIG_CAPS),
                                                        static_cast<std::size_t>(std::max(record_size, 0))));

  for (int index = 0; index < count; ++index) {
    AM_MEDIA_TYPE* type = nullptr;
    hr = stream_config->GetStreamCaps(index, &type, configuration.data());
    // A query that succeeds without a media type has nothing to inspect or
    // free: it is skipped like a failed one, and its result kept.
    if (FAILED(hr) || type == nullptr) continue;
    const bool match = IsVideoInfoOfSize(*type, width, height);
    if (match) stream_config->SetFormat(type);
    FreeMediaType(type);
    if (match) break;
  }
  return hr;
}
