/*
 * Presents the capture source's formats through the stream configuration interface. The pin keeps
 * no format state: selecting and listing both go to the CaptureSource it shares with its filter,
 * so a choice made here acts on the source the graph is given.
 */
#include "backends/gstreamer/objects/capture_pin.h"

#include <cstring>

#include "backends/gstreamer/devices/video_media_type.h"

namespace gst_media {

CapturePin* CapturePin::Create(std::shared_ptr<CaptureSource> source) {
  return new CapturePin(std::move(source));
}

HRESULT CapturePin::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(
      iid, object,
      {{{IID_IPin}, static_cast<IPin*>(this)}, {{IID_IAMStreamConfig}, static_cast<IAMStreamConfig*>(this)}});
}

HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  return source_->SelectFormat(*type);
}

HRESULT CapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (count == nullptr || size == nullptr) return E_POINTER;
  *count = static_cast<int>(source_->Capabilities().size());
  *size = static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
  return S_OK;
}

HRESULT CapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (type == nullptr || caps == nullptr) return E_POINTER;
  *type = nullptr;
  const auto& capabilities = source_->Capabilities();
  // With three capabilities, indexes 0 to 2 pass, while -1 and 3 give E_INVALIDARG with *type
  // already null and caps untouched.
  if (index < 0 || static_cast<std::size_t>(index) >= capabilities.size()) return E_INVALIDARG;
  const StreamCapability& capability = capabilities[static_cast<std::size_t>(index)];
  // Allocated before either output is filled, so running out of memory leaves caps unwritten; on
  // success the caller receives the media type.
  AM_MEDIA_TYPE* media_type = NewMediaType(capability);
  if (media_type == nullptr) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS config;
  FillConfigCaps(capability, &config);
  std::memcpy(caps, &config, sizeof config);  // the caller's bytes need not be aligned
  *type = media_type;
  return S_OK;
}

}  // namespace gst_media
