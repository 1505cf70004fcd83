/*
 * Plays the system's side of device discovery: the device enumerator makes a class enumerator,
 * which hands out one moniker per device, and a moniker binds to a property bag for the names or
 * to the capture filter. As in the capture filter, each step is logged with its natural result,
 * and the platform may answer differently or hold back the object. The moniker and what it binds
 * to share one FakeDevice, so settings made on it steer the later steps.
 */
#include "tests/unit/fake_devices.h"

#include "tests/unit/fake_capture_filter.h"

namespace {

// The optional arguments of a bind, named in the log only when given.
std::string BindArguments(IBindCtx* bind_context, IMoniker* left) {
  // Two null arguments add nothing, which keeps the usual line short, as in
  // "IMoniker::BindToStorage(A, IPropertyBag)".
  std::string text;
  if (bind_context != nullptr) text += ", bind context";
  if (left != nullptr) text += ", left moniker";
  return text;
}

// One of a moniker's binds, logged as call(label, iid[, arguments]): S_OK when
// the device does it, E_FAIL otherwise, unless the script answers otherwise.
// On failure *result is failed_output; on success the new object as Interface,
// unless the platform holds back what it hands out.
template <class Interface, class Made>
HRESULT Bind(const std::string& call, const std::shared_ptr<FakeDevice>& device, IBindCtx* bind_context,
             IMoniker* left, REFIID iid, bool does, void* failed_output, void** result) {
  // Logged before the check for a null result pointer, so that such a call is visible in the log.
  const HRESULT hr = Platform().Call(
      call + "(" + device->label + ", " + GuidName(iid) + BindArguments(bind_context, left) + ")",
      does ? S_OK : E_FAIL);
  if (result == nullptr) return E_POINTER;
  *result = FAILED(hr) ? failed_output : nullptr;
  // Counts the times a failed bind left a non-null value in the output, so that a test can tell
  // whether that situation really arose.
  if (FAILED(hr) && failed_output != nullptr) ++device->failed_bind_outputs_written;
  // A scripted success for a bind the device does not do ends here, with a null result beside the
  // success code.
  if (FAILED(hr) || !does || !Platform().HandsOut()) return hr;
  *result = static_cast<Interface*>(new Made(device));
  return hr;
}

}  // namespace

HRESULT FakeDeviceEnumerator::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_ICreateDevEnum;
  return Answer(iid, known ? static_cast<ICreateDevEnum*>(this) : nullptr, object);
}

// An empty device list and any category other than video input give S_FALSE and a null enumerator,
// not an error. Callers therefore have to test the pointer or compare with S_OK.
HRESULT FakeDeviceEnumerator::CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator,
                                                    DWORD flags) {
  FakePlatform& platform = Platform();
  const bool listed = category == CLSID_VideoInputDeviceCategory && !platform.devices.empty();
  const HRESULT hr = platform.Call(
      "ICreateDevEnum::CreateClassEnumerator(" + GuidName(category) + ", " + std::to_string(flags) + ")",
      listed ? S_OK : S_FALSE);
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  if (FAILED(hr) || !listed || !platform.HandsOut()) return hr;
  *enumerator = new FakeClassEnumerator(platform.devices);
  return hr;
}

HRESULT FakeClassEnumerator::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IEnumMoniker;
  return Answer(iid, known ? static_cast<IEnumMoniker*>(this) : nullptr, object);
}

// Hands out up to count monikers and returns S_OK only if it could supply all of them. With one
// device left and a count of 3 it gives one moniker, reports 1 as fetched and returns S_FALSE.
HRESULT FakeClassEnumerator::Next(ULONG count, IMoniker** monikers, ULONG* fetched) {
  const std::size_t left = devices_.size() - next_;
  const ULONG available = left < count ? static_cast<ULONG>(left) : count;
  const HRESULT hr =
      Platform().Call("IEnumMoniker::Next(" + std::to_string(count) + (fetched ? ", fetched)" : ", null)"),
                      available == count ? S_OK : S_FALSE);
  // On failure nothing is written, the way the interface leaves what it did not fetch.
  if (FAILED(hr)) return hr;
  // Success with nothing handed out: the fetched count says 0, the moniker array stays unwritten
  // and the position does not advance.
  if (available > 0 && !Platform().HandsOut()) {
    if (fetched != nullptr) *fetched = 0;
    return hr;
  }
  // The position moves only here, so a failed fetch skips no device. Each moniker is a new
  // reference for the caller to release.
  for (ULONG i = 0; i < available; ++i) monikers[i] = new FakeMoniker(devices_[next_++]);
  if (fetched != nullptr) *fetched = available;
  return hr;
}

HRESULT FakeMoniker::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IMoniker;
  return Answer(iid, known ? static_cast<IMoniker*>(this) : nullptr, object);
}

// Only a request for IBaseFilter can succeed. On failure the output gets the device's
// failed_bind_output, which may be non-null, so callers must go by the result code and not by the
// pointer.
HRESULT FakeMoniker::BindToObject(IBindCtx* bind_context, IMoniker* left, REFIID iid, void** result) {
  return Bind<IBaseFilter, FakeCaptureFilter>("IMoniker::BindToObject", device_, bind_context, left, iid,
                                              device_->binds && iid == IID_IBaseFilter,
                                              device_->failed_bind_output, result);
}

// Unlike BindToObject, a failure here always leaves a null output.
HRESULT FakeMoniker::BindToStorage(IBindCtx* bind_context, IMoniker* left, REFIID iid, void** result) {
  return Bind<IPropertyBag, FakePropertyBag>("IMoniker::BindToStorage", device_, bind_context, left, iid,
                                             device_->property_bag_opens && iid == IID_IPropertyBag, nullptr,
                                             result);
}

HRESULT FakePropertyBag::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IPropertyBag;
  return Answer(iid, known ? static_cast<IPropertyBag*>(this) : nullptr, object);
}

// Only the two name properties are known. A missing value and an unknown property both give
// E_INVALIDARG, while an empty string is read successfully.
HRESULT FakePropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog* error_log) {
  const std::u16string_view property = name ? std::u16string_view(name) : std::u16string_view();
  const std::optional<std::u16string>* stored = nullptr;
  if (property == u"Description") stored = &device_->description;
  if (property == u"FriendlyName") stored = &device_->friendly_name;
  const bool readable = stored != nullptr && stored->has_value();
  const HRESULT hr = Platform().Call(
      "IPropertyBag::Read(" + device_->label + ", " + Narrow(property) + (error_log ? ", error log)" : ")"),
      readable ? S_OK : E_INVALIDARG);
  if (name == nullptr || value == nullptr) return E_POINTER;
  if (FAILED(hr) || !readable || !Platform().HandsOut()) return hr;
  // Overwriting a variant that still holds a value would leak a string it owns, so the caller has
  // to clear it between reads. The read goes on after the report.
  if (value->vt != VT_EMPTY) Platform().ReportMisuse("IPropertyBag::Read into a variant that holds a value");
  value->vt = device_->name_type;
  // For a device whose name is set to another type, the variant carries a number and no string, so
  // a caller that skips the type check would take it for a pointer.
  if (value->vt != VT_BSTR) {
    value->lVal = 1;
    return hr;
  }
  const std::u16string& text = **stored;
  // Allocated by length, so null characters inside the name survive: "Cam\0era" arrives with all 7
  // units, and cutting it is left to the reader. The string belongs to the caller's variant.
  value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return hr;
}
