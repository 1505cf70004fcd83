/*
 * Answers the calls that the window makes on an open capture device, from the filter through its
 * pin to the stream configuration, and on the crossbar. A method works out the natural result from
 * the shared FakeDevice and passes it with the log text to the platform, which may answer with a
 * scripted result instead. Output pointers are checked only after that, so a call with a null
 * pointer is logged too. Accepted formats and routes are written back to the device, where tests
 * read them. Objects handed out are new references that the caller has to release.
 */
#include "tests/unit/fake_capture_filter.h"

#include <algorithm>
#include <cstring>

// Returns task memory that the receiver must free with CoTaskMemFree, directly or along with the
// media type that owns it.
BYTE* NewVideoInfoBlock(LONG width, LONG height, int bytes) {
  VIDEOINFOHEADER header{};
  header.rcSource = {0, 0, width, height};
  header.rcTarget = header.rcSource;
  // In units of 100 nanoseconds, so about 33.3 ms a frame or 30 frames a second.
  header.AvgTimePerFrame = 333333;
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  // Exactly `bytes` bytes, so that a read beyond them shows under the sanitizer.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<std::size_t>(bytes)));
  // Zeroed first, so that the part of a longer block behind the header has a defined content.
  std::memset(block, 0, static_cast<std::size_t>(bytes));
  // Copies the smaller of the two sizes: a short block gets only the start of the header, and
  // nothing is written past its end.
  std::memcpy(block, &header, std::min<std::size_t>(sizeof header, static_cast<std::size_t>(bytes)));
  return block;
}

// The size appears only when the block is a video info header and long enough to hold one; a 640
// by 480 format then adds " 640x480" between the format and the subtype. Short or missing blocks
// are described without it, so broken records can be logged too.
std::string DescribeMediaType(const AM_MEDIA_TYPE& type) {
  std::string text = GuidName(type.formattype);
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat != nullptr &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    VIDEOINFOHEADER header;
    // Copied out, so that the block's alignment does not matter.
    std::memcpy(&header, type.pbFormat, sizeof header);
    text.append(" ").append(std::to_string(header.bmiHeader.biWidth));
    text.append("x").append(std::to_string(header.bmiHeader.biHeight));
  }
  return text + " " + GuidName(type.subtype);
}

// An unknown interface is passed on as null, which leaves the refusal to Answer.
HRESULT FakeCaptureFilter::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IBaseFilter;
  return Answer(iid, known ? static_cast<IBaseFilter*>(this) : nullptr, object);
}

// Only the id "0" is found, and only if the device has that pin. A null id counts as an empty one
// and finds nothing.
HRESULT FakeCaptureFilter::FindPin(LPCWSTR id, IPin** pin) {
  const std::u16string_view name = id ? std::u16string_view(id) : std::u16string_view();
  const bool found = device_->has_pin0 && name == u"0";
  const HRESULT hr = Platform().Call("IBaseFilter::FindPin(" + Label() + ", " + Narrow(name) + ")",
                                     found ? S_OK : VFW_E_NOT_FOUND);
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  // A scripted success does not conjure up a pin that the device lacks: the caller then gets a
  // success code with a null pin. HandsOut is asked last, when a pin would really be made.
  if (FAILED(hr) || !found || !Platform().HandsOut()) return hr;
  *pin = new FakePin(device_);
  return hr;
}

// The stream configuration is a separate object, so asking for it is logged and scripted here;
// other interfaces go through Answer.
HRESULT FakePin::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IAMStreamConfig) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const bool offered = device_->has_stream_config;
    const HRESULT hr =
        Platform().Call("QueryInterface(" + Label() + ", IAMStreamConfig)", offered ? S_OK : E_NOINTERFACE);
    // The same rule as in FindPin: success without an object is possible, so callers have to look
    // at the pointer as well.
    if (FAILED(hr) || !offered || !Platform().HandsOut()) return hr;
    *object = static_cast<IAMStreamConfig*>(new FakeStreamConfig(device_, this));
    return hr;
  }
  const bool known = iid == IID_IUnknown || iid == IID_IPin;
  return Answer(iid, known ? static_cast<IPin*>(this) : nullptr, object);
}

HRESULT FakeStreamConfig::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IAMStreamConfig;
  return Answer(iid, known ? static_cast<IAMStreamConfig*>(this) : nullptr, object);
}

// Records what was set by copying values out of the record. No pointer into it is kept, so the
// caller still owns the record and may free it right afterwards.
HRESULT FakeStreamConfig::SetFormat(AM_MEDIA_TYPE* type) {
  const HRESULT hr =
      Platform().Call("IAMStreamConfig::SetFormat(" + (type ? DescribeMediaType(*type) : "null") + ")");
  if (type == nullptr) return E_POINTER;
  // A refused format leaves the one recorded earlier in place.
  if (FAILED(hr)) return hr;
  FakeCapability set;
  set.format_type = type->formattype;
  set.subtype = type->subtype;
  set.format_size = static_cast<int>(type->cbFormat);
  // Without a whole header the width and height keep their defaults. Unlike DescribeMediaType,
  // this goes by the block's size and ignores the format type.
  if (type->pbFormat != nullptr && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    VIDEOINFOHEADER header;
    std::memcpy(&header, type->pbFormat, sizeof header);
    set.width = header.bmiHeader.biWidth;
    set.height = header.bmiHeader.biHeight;
  }
  device_->format_set = set;
  return hr;
}

// The record size is whatever the device is set to report, which need not be the size of
// VIDEO_STREAM_CONFIG_CAPS.
HRESULT FakeStreamConfig::GetNumberOfCapabilities(int* count, int* size) {
  const HRESULT hr = Platform().Call("IAMStreamConfig::GetNumberOfCapabilities()");
  if (count == nullptr || size == nullptr) return E_POINTER;
  if (FAILED(hr)) return hr;
  *count = static_cast<int>(device_->capabilities.size());
  *size = device_->reported_record_size;
  return hr;
}

// Makes one capability's media type and fills the caller's buffer. The buffer must hold as many
// bytes as GetNumberOfCapabilities reported, and the caller must free the record, its format block
// and its interface.
HRESULT FakeStreamConfig::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  const bool in_range = index >= 0 && static_cast<std::size_t>(index) < device_->capabilities.size();
  // With three capabilities, index 2 gives the result set for the third, and index 3 gives
  // E_INVALIDARG.
  const HRESULT natural =
      in_range ? device_->capabilities[static_cast<std::size_t>(index)].query_result : E_INVALIDARG;
  const HRESULT hr =
      Platform().Call("IAMStreamConfig::GetStreamCaps(" + std::to_string(index) + ")", natural);
  if (type == nullptr || caps == nullptr) return E_POINTER;
  *type = nullptr;
  // The natural result is tested as well, because a scripted success for an index out of range
  // would otherwise read past the capabilities.
  if (FAILED(hr) || FAILED(natural) || !Platform().HandsOut()) return hr;
  const FakeCapability& capability = device_->capabilities[static_cast<std::size_t>(index)];

  auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  *record = AM_MEDIA_TYPE{};
  record->majortype = MEDIATYPE_Video;
  record->subtype = capability.subtype;
  record->bFixedSizeSamples = TRUE;
  // Three bytes a pixel, so 640 by 480 gives 921600. A negative width or height counts as 0 and
  // makes the sample size 0.
  record->lSampleSize = static_cast<ULONG>(std::max(0L, static_cast<long>(capability.width)) *
                                           std::max(0L, static_cast<long>(capability.height)) * 3);
  record->formattype = capability.format_type;
  // The block pointer stays null here, so a reader that trusts the size alone would follow a null
  // pointer.
  if (capability.format_size == kNoFormatBlock) {
    // No block, although the record claims a header's worth.
    record->cbFormat = sizeof(VIDEOINFOHEADER);
  } else {
    record->cbFormat = static_cast<ULONG>(capability.format_size);
    record->pbFormat = NewVideoInfoBlock(capability.width, capability.height, capability.format_size);
  }
  // The new object's reference belongs to the record; whoever frees the record has to release it.
  if (capability.with_interface) record->pUnk = new FakeTypeInterface("capability interface");
  *type = record;

  // Exactly the size the pin reported, so that a smaller record shows under the sanitizer.
  VIDEO_STREAM_CONFIG_CAPS written{};
  written.guid = capability.format_type;
  written.InputSize = {capability.width, capability.height};
  written.MinOutputSize = written.MaxOutputSize = written.InputSize;
  const auto size = static_cast<std::size_t>(device_->reported_record_size);
  // The whole buffer gets a nonzero pattern first, so bytes beyond the structure do not pass for
  // zeros that were written on purpose.
  std::memset(caps, 0xA5, size);
  std::memcpy(caps, &written, std::min(size, sizeof written));
  return hr;
}

HRESULT FakeCrossbar::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IAMCrossbar;
  return Answer(iid, known ? static_cast<IAMCrossbar*>(this) : nullptr, object);
}

// The output count is the first argument and the input count the second; swapping them would go
// unnoticed on a card with equally many of both.
HRESULT FakeCrossbar::get_PinCounts(LONG* output_count, LONG* input_count) {
  const HRESULT hr = Platform().Call("IAMCrossbar::get_PinCounts()");
  if (output_count == nullptr || input_count == nullptr) return E_POINTER;
  if (FAILED(hr)) return hr;
  *output_count = static_cast<LONG>(device_->crossbar.outputs.size());
  *input_count = static_cast<LONG>(device_->crossbar.inputs.size());
  return hr;
}

// Inputs and outputs are numbered separately, each from 0, and the flag picks the list.
HRESULT FakeCrossbar::get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related_index,
                                          LONG* physical_type) {
  const std::vector<FakeCrossbarPin>& pins = is_input ? device_->crossbar.inputs : device_->crossbar.outputs;
  const bool in_range = index >= 0 && static_cast<std::size_t>(index) < pins.size();
  const HRESULT natural = in_range ? pins[static_cast<std::size_t>(index)].info_result : E_INVALIDARG;
  const HRESULT hr = Platform().Call(std::string("IAMCrossbar::get_CrossbarPinInfo(") +
                                         (is_input ? "input, " : "output, ") + std::to_string(index) + ")",
                                     natural);
  if (related_index == nullptr || physical_type == nullptr) return E_POINTER;
  // After a failure neither output is written, so the caller's variables keep the values of an
  // earlier query.
  if (FAILED(hr) || FAILED(natural)) return hr;
  *related_index = 0;
  *physical_type = pins[static_cast<std::size_t>(index)].physical_type;
  return hr;
}

// Both indexes must exist in their own list, otherwise the natural answer is E_INVALIDARG.
HRESULT FakeCrossbar::Route(LONG output_index, LONG input_index) {
  const FakeCrossbarDesign& design = device_->crossbar;
  const bool valid = output_index >= 0 && static_cast<std::size_t>(output_index) < design.outputs.size() &&
                     input_index >= 0 && static_cast<std::size_t>(input_index) < design.inputs.size();
  const HRESULT hr = Platform().Call(
      "IAMCrossbar::Route(" + std::to_string(output_index) + ", " + std::to_string(input_index) + ")",
      valid ? S_OK : E_INVALIDARG);
  // Only failures and invalid pairs go unrecorded. A scripted S_FALSE is a success, so the route
  // is still stored.
  if (FAILED(hr) || !valid) return hr;
  device_->routed = std::make_pair(output_index, input_index);
  return hr;
}

// Offers nothing but IUnknown, since a media type's owner only needs to release it.
HRESULT FakeTypeInterface::QueryInterface(REFIID iid, void** object) {
  return Answer(iid, iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr, object);
}
