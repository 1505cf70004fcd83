/*
 * Decides and records the answer to every call the fakes report. Call starts from the fake's
 * natural result, lets matching scripts replace it, then lets an armed fault override both, and
 * appends the outcome to the log. A fake that gives out a reference asks HandsOut straight
 * afterwards, which uses up a withheld reference; one that nobody asks about ends up in
 * Unconsumed. Releases enter the log too but take no part in call counts, scripts or faults.
 */
#include "tests/unit/fake_platform.h"

#include <algorithm>
#include <cstdio>

FakePlatform& Platform() {
  static FakePlatform platform;
  return platform;
}

// Assigns over the one instance, so references to Platform() stay valid, while on_call and strict
// mode are cleared along with the rest.
void FakePlatform::Reset() { *this = FakePlatform(); }

// The returned pointer is the listed device itself, so a test can go on changing it.
std::shared_ptr<FakeDevice> FakePlatform::AddDevice(FakeDevice device) {
  devices.push_back(std::make_shared<FakeDevice>(std::move(device)));
  return devices.back();
}

void FakePlatform::SetResult(std::string call, HRESULT result, int occurrence) {
  scripts_.push_back({std::move(call), result, occurrence});
}

void FakePlatform::FailNthCall(int n, HRESULT result, bool persistent) {
  // Stored as an absolute count: after 5 calls, n = 1 arms call 6.
  fault_at_ = call_count_ + n;
  fault_result_ = result;
  fault_persistent_ = persistent;
  fault_fired_ = false;
  failed_call_.clear();
  failed_call_occurrence_ = 0;
}

void FakePlatform::ClearFaults() {
  scripts_.clear();
  fault_at_ = 0;
  fault_persistent_ = false;
  fault_fired_ = false;
  failed_call_.clear();
  failed_call_occurrence_ = 0;
}

std::vector<std::string> FakePlatform::Unconsumed() const {
  std::vector<std::string> unconsumed = unconsumed_withholds_;
  for (const Script& script : scripts_) {
    // The first test catches a script for every call (occurrence 0) that met none; the second
    // catches occurrence 3 after only 2 matches.
    if (script.seen == 0 || script.seen < script.occurrence) {
      unconsumed.push_back("script " + script.call + " #" + std::to_string(script.occurrence) + " met " +
                           std::to_string(script.seen) + " calls");
    }
  }
  if (fault_at_ != 0 && !fault_fired_) {
    unconsumed.push_back("fault at call " + std::to_string(fault_at_) + " never fired");
  }
  // Only Call sets the flag, and it records the call as well, so calls_ is not empty here.
  if (withholding_) unconsumed.push_back("reference withheld from " + calls_.back().entry);
  return unconsumed;
}

std::vector<std::string> FakePlatform::LogOf(std::initializer_list<std::string_view> prefixes) const {
  std::vector<std::string> entries;
  for (const std::string& entry : log_) {
    for (std::string_view prefix : prefixes) {
      if (entry.starts_with(prefix)) {
        entries.push_back(entry);
        // Lists an entry once even if several prefixes fit it.
        break;
      }
    }
  }
  return entries;
}

namespace {

// A script names a call ("IEnumMoniker::Next"), a call with its leading
// arguments ("CoCreateInstance(FilterGraph") or a whole entry.
bool Matches(const std::string& call, const std::string& entry) {
  if (entry == call) return true;
  if (!entry.starts_with(call) || entry.size() == call.size()) return false;
  const char next = entry[call.size()];
  // A bare name must end where the arguments begin: "IMediaEvent::Get" does not match
  // "IMediaEvent::GetEvent(0)".
  if (call.find('(') == std::string::npos) return next == '(';
  // Arguments must match whole, so "IMediaEvent::GetEvent(1" does not match
  // "IMediaEvent::GetEvent(100)".
  return next == ',' || next == ')';
}

}  // namespace

HRESULT FakePlatform::Call(std::string entry, HRESULT natural) {
  // The previous call never asked HandsOut; this is noted before the flag and calls_.back() move
  // on to the new call.
  if (withholding_) unconsumed_withholds_.push_back("reference withheld from " + calls_.back().entry);
  ++call_count_;
  HRESULT result = natural;
  for (Script& script : scripts_) {
    if (!Matches(script.call, entry)) continue;
    // Counts each match even if another script or the fault decides the result. Where several
    // scripts apply, the one added last wins.
    ++script.seen;
    if (script.occurrence == 0 || script.occurrence == script.seen) result = script.result;
  }
  if (call_count_ == fault_at_) {
    result = fault_result_;
    fault_fired_ = true;
    failed_call_ = entry;
    // The entry is not in the log yet, hence the 1: two equal entries before it make this the
    // third.
    failed_call_occurrence_ = 1 + static_cast<int>(std::count(log_.begin(), log_.end(), entry));
  } else if (fault_persistent_ && fault_fired_ && entry == failed_call_) {
    result = fault_result_;
  }
  // The marker is turned into S_OK here, so the program never sees it as a result code.
  withholding_ = result == kOkWithoutReference;
  if (withholding_) result = S_OK;
  calls_.push_back({entry, result, false});
  log_.push_back(entry);
  if (on_call) on_call(entry);
  return result;
}

bool FakePlatform::HandsOut() {
  calls_.back().hands_out = true;
  // Clears the flag, so a withheld reference counts as consumed once a fake has asked.
  return !std::exchange(withholding_, false);
}

void FakePlatform::LogRelease(const std::string& object) {
  const std::string entry = "Release(" + object + ")";
  log_.push_back(entry);
  if (on_call) on_call(entry);
}

std::string GuidName(REFGUID guid) {
  static const std::pair<GUID, const char*> names[] = {
      {IID_IUnknown, "IUnknown"},
      {IID_ICreateDevEnum, "ICreateDevEnum"},
      {IID_IEnumMoniker, "IEnumMoniker"},
      {IID_IMoniker, "IMoniker"},
      {IID_IPropertyBag, "IPropertyBag"},
      {IID_IPin, "IPin"},
      {IID_IBaseFilter, "IBaseFilter"},
      {IID_IFilterGraph, "IFilterGraph"},
      {IID_IGraphBuilder, "IGraphBuilder"},
      {IID_IMediaControl, "IMediaControl"},
      {IID_IVideoWindow, "IVideoWindow"},
      {IID_IMediaEvent, "IMediaEvent"},
      {IID_IMediaEventEx, "IMediaEventEx"},
      {IID_ICaptureGraphBuilder2, "ICaptureGraphBuilder2"},
      {IID_IAMStreamConfig, "IAMStreamConfig"},
      {IID_IAMCrossbar, "IAMCrossbar"},
      {IID_ISampleGrabber, "ISampleGrabber"},
      {CLSID_SystemDeviceEnum, "SystemDeviceEnum"},
      {CLSID_VideoInputDeviceCategory, "VideoInputDeviceCategory"},
      {CLSID_FilterGraph, "FilterGraph"},
      {CLSID_CaptureGraphBuilder2, "CaptureGraphBuilder2"},
      {CLSID_SampleGrabber, "SampleGrabber"},
      {MEDIATYPE_Video, "Video"},
      {MEDIATYPE_Interleaved, "Interleaved"},
      {MEDIASUBTYPE_RGB24, "RGB24"},
      {MEDIASUBTYPE_RGB32, "RGB32"},
      {MEDIASUBTYPE_YUY2, "YUY2"},
      {MEDIASUBTYPE_MJPG, "MJPG"},
      {FORMAT_VideoInfo, "VideoInfo"},
      {FORMAT_VideoInfo2, "VideoInfo2"},
      {PIN_CATEGORY_CAPTURE, "CAPTURE"},
      {PIN_CATEGORY_PREVIEW, "PREVIEW"},
      {GUID_NULL, "GUID_NULL"},
  };
  for (const auto& [known, name] : names) {
    if (known == guid) return name;
  }
  // The last eight bytes are left out, so unknown GUIDs that differ only there log alike.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-...}", guid.Data1, guid.Data2, guid.Data3);
  return text;
}

std::string Narrow(std::u16string_view text) {
  std::string narrow;
  // Works per UTF-16 unit, so a character outside the basic plane becomes two question marks.
  for (char16_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  return narrow;
}
