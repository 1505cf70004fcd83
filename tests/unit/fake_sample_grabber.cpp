/*
 * Plays the sample grabber as a filter for the graph plus a separate ISampleGrabber object,
 * created anew for each query. The filter carries the connected and buffering flags, which the
 * grabber methods read through filter_, while the sample and the requested type sit in
 * Platform().grabber. A connected type is handed out only after RenderStream has set connected,
 * and a sample only while buffering is on and one is stored.
 */
#include "tests/unit/fake_sample_grabber.h"

#include <cstring>

#include "tests/unit/fake_capture_filter.h"

namespace {

const char* Boolean(BOOL value) { return value ? "TRUE" : "FALSE"; }

}  // namespace

HRESULT FakeGrabberFilter::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_ISampleGrabber) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const HRESULT hr = Platform().Call("QueryInterface(grabber filter, ISampleGrabber)");
    if (FAILED(hr) || !Platform().HandsOut()) return hr;
    *object = static_cast<ISampleGrabber*>(new FakeSampleGrabber(this));
    return hr;
  }
  const bool known = iid == IID_IUnknown || iid == IID_IBaseFilter;
  return Answer(iid, known ? static_cast<IBaseFilter*>(this) : nullptr, object);
}

HRESULT FakeGrabberFilter::FindPin(LPCWSTR id, IPin** pin) {
  // The natural answer is that no pin exists, and even a scripted success leaves *pin null.
  const HRESULT hr = Platform().Call(
      "IBaseFilter::FindPin(grabber filter, " + (id ? Narrow(id) : "null") + ")", VFW_E_NOT_FOUND);
  if (pin != nullptr) *pin = nullptr;
  return hr;
}

HRESULT FakeSampleGrabber::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_ISampleGrabber;
  return Answer(iid, known ? static_cast<ISampleGrabber*>(this) : nullptr, object);
}

HRESULT FakeSampleGrabber::SetOneShot(BOOL one_shot) {
  return Platform().Call(std::string("ISampleGrabber::SetOneShot(") + Boolean(one_shot) + ")");
}

HRESULT FakeSampleGrabber::SetMediaType(const AM_MEDIA_TYPE* type) {
  const HRESULT hr = Platform().Call(
      "ISampleGrabber::SetMediaType(" +
      (type ? GuidName(type->majortype) + ", " + GuidName(type->subtype) : std::string("null")) + ")");
  if (type == nullptr) return E_POINTER;
  if (FAILED(hr)) return hr;
  // A plain struct copy: its pointers still refer to the caller's memory and must not be followed
  // later.
  Platform().grabber.requested_type = *type;
  return hr;
}

HRESULT FakeSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  const HRESULT hr = Platform().Call("ISampleGrabber::GetConnectedMediaType()",
                                     filter_->connected ? S_OK : VFW_E_NOT_CONNECTED);
  if (type == nullptr) return E_POINTER;
  // Testing connected again keeps a scripted success from handing out a type before the grabber is
  // connected.
  if (FAILED(hr) || !filter_->connected || !Platform().HandsOut()) return hr;
  // The record is overwritten below, so whatever it still owned would be lost to the caller.
  if (type->pbFormat != nullptr || type->pUnk != nullptr) {
    Platform().ReportMisuse(
        "GetConnectedMediaType into a record that still owns a format block or interface");
  }
  *type = AM_MEDIA_TYPE{};
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_RGB24;
  type->bFixedSizeSamples = TRUE;
  // 640 x 480 pixels at 3 bytes each make 921600 bytes, in step with the format block below.
  type->lSampleSize = 640 * 480 * 3;
  type->formattype = FORMAT_VideoInfo;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = NewVideoInfoBlock(640, 480, sizeof(VIDEOINFOHEADER));
  // The caller owns this reference as well as the format block and has to give back both.
  type->pUnk = new FakeTypeInterface("connected type interface");
  return hr;
}

HRESULT FakeSampleGrabber::SetBufferSamples(BOOL buffer) {
  const HRESULT hr =
      Platform().Call(std::string("ISampleGrabber::SetBufferSamples(") + Boolean(buffer) + ")");
  if (SUCCEEDED(hr)) filter_->buffering = buffer != FALSE;
  return hr;
}

HRESULT FakeSampleGrabber::GetCurrentBuffer(LONG* size, LONG* buffer) {
  FakeGrabberState& state = Platform().grabber;
  const bool held = filter_->buffering && state.sample.has_value();
  HRESULT natural = held ? S_OK : VFW_E_WRONG_STATE;
  if (size == nullptr) natural = E_POINTER;
  const auto sample_size = held ? static_cast<LONG>(state.sample->size()) : 0;
  // natural is still S_OK only if size is not null, so reading *size is valid. A 12-byte sample
  // fits a 12-byte buffer but not an 11-byte one.
  if (natural == S_OK && buffer != nullptr && sample_size > *size) natural = E_OUTOFMEMORY;
  std::string what = "size query";
  if (buffer != nullptr) what = size ? "copy into " + std::to_string(*size) + " bytes" : "copy";
  const HRESULT hr = Platform().Call("ISampleGrabber::GetCurrentBuffer(" + what + ")", natural);
  // Even under a scripted success, a null size or a buffer that is too small gets no further than
  // this.
  if (FAILED(hr) || FAILED(natural)) return hr;
  // Only the size query hands something out here; a copy never asks, so withholding from it is
  // reported as unconsumed.
  if (buffer == nullptr && !Platform().HandsOut()) return hr;
  if (buffer != nullptr && sample_size > 0) std::memcpy(buffer, state.sample->data(), state.sample->size());
  *size = sample_size;
  if (buffer == nullptr && state.reported_size) *size = *state.reported_size;
  // With copy_overstates at 4, a 12-byte sample is reported as 16 bytes although 12 were written.
  if (buffer != nullptr) *size += state.copy_overstates;
  // Swapped after *size was written, so the caller holds the old size: told 12 bytes, it then
  // finds a 24-byte sample and its copy gets E_OUTOFMEMORY.
  if (buffer == nullptr && state.sample_after_size_query) {
    state.sample = std::move(*state.sample_after_size_query);
    // Moving from the value leaves the optional engaged, so without the reset the next size query
    // would swap again.
    state.sample_after_size_query.reset();
  }
  return hr;
}
