// The scripted media platform the unit tests run the viewer against: the devices
// the system lists and what each of them offers, the sample grabber's buffer, a
// result code for any call, a log of every call in order, a fault that fails
// the n-th call (once, or from then on), and a strict mode that reports what was
// scripted but never met. One platform exists for the whole test program; each
// test starts from Reset().
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dshow.h"

// One stream capability of a device's pin "0".
struct FakeCapability {
  GUID format_type = FORMAT_VideoInfo;
  GUID subtype = MEDIASUBTYPE_RGB24;
  LONG width = 640;
  LONG height = 480;
  // Bytes of the format block: a whole VIDEOINFOHEADER by default, fewer for a
  // truncated one, kNoFormatBlock for none at all (pbFormat null).
  int format_size = sizeof(VIDEOINFOHEADER);
  // The record carries an interface reference (pUnk) that it owns.
  bool with_interface = false;
  // What GetStreamCaps answers for this index.
  HRESULT query_result = S_OK;
};
inline constexpr int kNoFormatBlock = -1;

struct FakeCrossbarPin {
  LONG physical_type;
  HRESULT info_result = S_OK;  // what get_CrossbarPinInfo answers for this pin
};

// Which FindInterface search finds the crossbar.
enum class CrossbarReach { kNone, kInterleaved, kVideo };

struct FakeCrossbarDesign {
  CrossbarReach reach = CrossbarReach::kNone;
  std::vector<FakeCrossbarPin> inputs;
  std::vector<FakeCrossbarPin> outputs;
};

struct FakeDevice {
  std::string label;  // names the device's objects in the log
  std::optional<std::u16string> description;
  std::optional<std::u16string> friendly_name;
  // The names are read as this variant type; anything but VT_BSTR carries no text.
  VARTYPE name_type = VT_BSTR;
  // A failing BindToObject writes this into its output instead of null.
  void* failed_bind_output = nullptr;
  int failed_bind_outputs_written = 0;  // how often a failed bind wrote it
  bool property_bag_opens = true;
  bool binds = true;  // BindToObject succeeds
  bool has_pin0 = true;
  bool has_stream_config = true;
  std::vector<FakeCapability> capabilities;
  int reported_record_size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  FakeCrossbarDesign crossbar;

  // What was done to the device, for the tests to look at.
  std::optional<FakeCapability> format_set;     // by the last SetFormat that succeeded
  std::optional<std::pair<LONG, LONG>> routed;  // (output, input) of the last Route that succeeded
};

// The sample grabber's buffered sample, shared by every grabber the test creates.
struct FakeGrabberState {
  std::optional<std::vector<BYTE>> sample;  // none: nothing buffered yet
  // Becomes the sample right after a size query: a newer, larger frame arrived.
  std::optional<std::vector<BYTE>> sample_after_size_query;
  // The media type record last given to SetMediaType (its format block not kept).
  std::optional<AM_MEDIA_TYPE> requested_type;
  // What the size query reports instead of the sample's size.
  std::optional<LONG> reported_size;
  // The copy reports this many bytes more than it wrote, and S_OK.
  LONG copy_overstates = 0;
};

// A scripted result or fault for a call that hands out a reference (an object,
// a media type, a name, a size): the call answers S_OK and hands out nothing.
inline constexpr HRESULT kOkWithoutReference = 0x7FFF0001;

// One call that returned a result code, as the platform answered it.
struct FakeCall {
  std::string entry;
  HRESULT result;
  bool hands_out;  // the call hands out a reference on success
};

class FakePlatform {
 public:
  // The devices in the system enumerator's order; CreateClassEnumerator takes a
  // snapshot of the list, so a later change shows in the next enumeration only.
  std::vector<std::shared_ptr<FakeDevice>> devices;
  FakeGrabberState grabber;
  // The codes of the graph's events that IMediaEvent::GetEvent hands out, oldest first.
  std::deque<LONG> graph_events;

  // Back to no devices, no scripted results, an empty log and no fault armed.
  void Reset();

  std::shared_ptr<FakeDevice> AddDevice(FakeDevice device);

  // The call `call` answers `result`. `call` is a call's name ("IFilterGraph::AddFilter"),
  // the name with its leading arguments ("CoCreateInstance(FilterGraph") or a whole
  // log entry ("IPropertyBag::Read(A, Description)").
  // With occurrence n > 0 only the n-th matching call from now on does; with 0 every
  // one. A negative result makes the call do nothing and hand out nothing; a
  // success code lets it do its work and report that code.
  void SetResult(std::string call, HRESULT result, int occurrence = 0);

  // Fails the n-th call (1-based) from now on with `result`, the way SetResult does.
  // Every call that returns a result code counts; Release does not. A persistent
  // fault goes on failing every later call with the same log entry.
  void FailNthCall(int n, HRESULT result = E_FAIL, bool persistent = false);
  // Calls from now on answer as they would; scripts and faults are forgotten.
  void ClearFaults();
  bool FaultFired() const { return fault_fired_; }
  // The log entry of the call the fault failed, and how many entries like it the
  // log holds up to it (1 for the first).
  const std::string& FailedCall() const { return failed_call_; }
  int FailedCallOccurrence() const { return failed_call_occurrence_; }
  // Calls that returned a result code since Reset.
  long CallCount() const { return call_count_; }
  // Those calls in order.
  const std::vector<FakeCall>& Calls() const { return calls_; }

  // Strict mode: a script, fault or withheld reference that no call consumed is
  // a failure of the test (see Unconsumed), so a test cannot pass by not
  // reaching the call it meant to fail.
  void SetStrict(bool strict) { strict_ = strict; }
  bool Strict() const { return strict_; }
  // What was scripted but never consumed: scripts that matched no call (or
  // fewer than their occurrence), a fault that did not fire, a reference
  // withheld from a call that hands none out.
  std::vector<std::string> Unconsumed() const;

  // Every call in order: "Interface::Method(arguments)", "QueryInterface(object, IID)",
  // "CoCreateInstance(class, IID)" and "Release(object)".
  const std::vector<std::string>& Log() const { return log_; }
  // The entries that start with one of the prefixes, in order.
  std::vector<std::string> LogOf(std::initializer_list<std::string_view> prefixes) const;
  void ClearLog() { log_.clear(); }

  // Runs at every logged call, before it answers: lets a test look at the window
  // at that moment (for instance the buttons while the graph starts).
  std::function<void(const std::string& entry)> on_call;

  // Misuse of the platform that the fakes noticed (a contract the caller broke).
  const std::vector<std::string>& Misuse() const { return misuse_; }
  void ReportMisuse(std::string what) { misuse_.push_back(std::move(what)); }

  // For the fakes: logs a call and gives the result it answers, which is
  // `natural` unless a fault or a scripted result says otherwise.
  HRESULT Call(std::string entry, HRESULT natural = S_OK);
  // For the fakes that hand out a reference on success: asked right after Call,
  // false when the call was told to hand out nothing (kOkWithoutReference).
  bool HandsOut();
  // For the fakes: logs a release made by the program.
  void LogRelease(const std::string& object);

 private:
  struct Script {
    std::string call;
    HRESULT result;
    int occurrence;  // 0: every matching call
    int seen = 0;
  };

  std::vector<Script> scripts_;
  std::vector<std::string> log_;
  std::vector<std::string> misuse_;
  long call_count_ = 0;
  std::vector<FakeCall> calls_;
  bool strict_ = false;
  bool withholding_ = false;  // the last call answered kOkWithoutReference
  std::vector<std::string> unconsumed_withholds_;
  long fault_at_ = 0;  // call count at which the fault fires; 0: none armed
  HRESULT fault_result_ = E_FAIL;
  bool fault_persistent_ = false;
  bool fault_fired_ = false;
  std::string failed_call_;
  int failed_call_occurrence_ = 0;
};

FakePlatform& Platform();

// Names for the log.
std::string GuidName(REFGUID guid);
std::string Narrow(std::u16string_view text);  // ASCII names; other units as '?'
