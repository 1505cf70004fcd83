// Capability lists of any shape through the window's format choice
// (TForm1::SetCaptureFormat): media type records with any format type, any
// format block size and contents, a configuration structure of any reported
// size, and a failure at any step. The choice reads no byte beyond a block or
// writes beyond its configuration buffer (AddressSanitizer), fixes the format
// to the first 640 x 480 VideoInfo record and to no other, frees every record
// it is given, releases every reference it takes, and answers with the code of
// the step that decided.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/Unit1.h"
#include "platform/com_object.h"

namespace {

constexpr int kLargestRecord = 1 << 20;  // what the window is willing to allocate
constexpr HRESULT kCodes[] = {S_OK, S_FALSE, E_FAIL, E_INVALIDARG, E_OUTOFMEMORY, VFW_E_NOT_FOUND};

void Check(bool condition) {
  if (!condition) std::abort();
}

// One capability as the pin hands it out.
struct Record {
  HRESULT hr = S_OK;
  bool hands_out_type = true;
  GUID majortype{}, subtype{}, formattype{};
  bool has_block = true;
  std::vector<BYTE> block;  // the format block, exactly cbFormat bytes
  bool has_unknown = false;
};

struct Script {
  HRESULT find_pin = S_OK;
  bool pin_is_null = false;
  bool pin_has_config = true;
  HRESULT capability_count_hr = S_OK;
  int count = 0;
  int record_size = static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
  HRESULT set_format = S_OK;
  std::vector<Record> records;
};

HRESULT PickCode(FuzzedDataProvider& input) { return input.PickValueInArray(kCodes); }

GUID PickGuid(FuzzedDataProvider& input) {
  const GUID known[] = {FORMAT_VideoInfo, FORMAT_VideoInfo2, GUID_NULL, MEDIATYPE_Video, MEDIASUBTYPE_RGB24};
  if (input.ConsumeBool()) return input.PickValueInArray(known);
  GUID any;
  const std::vector<BYTE> bytes = input.ConsumeBytes<BYTE>(sizeof any);
  std::memset(&any, 0, sizeof any);
  if (!bytes.empty()) std::memcpy(&any, bytes.data(), bytes.size());
  return any;
}

// Mostly a whole header or a near miss, so that the sizes around the header's
// own (and 640 x 480 in it) are reached often.
std::vector<BYTE> PickBlock(FuzzedDataProvider& input) {
  constexpr int kHeader = sizeof(VIDEOINFOHEADER);
  const int length = input.ConsumeBool() ? input.ConsumeIntegralInRange(kHeader - 2, kHeader + 2)
                                         : input.ConsumeIntegralInRange(0, 3 * kHeader);
  std::vector<BYTE> block = input.ConsumeBytes<BYTE>(static_cast<std::size_t>(length));
  block.resize(static_cast<std::size_t>(length));
  if (input.ConsumeBool() && block.size() >= kHeader) {
    VIDEOINFOHEADER header;
    std::memcpy(&header, block.data(), sizeof header);
    header.bmiHeader.biWidth = input.ConsumeBool() ? 640 : input.ConsumeIntegral<LONG>();
    header.bmiHeader.biHeight = input.ConsumeBool() ? 480 : input.ConsumeIntegral<LONG>();
    std::memcpy(block.data(), &header, sizeof header);
  }
  return block;
}

Script ReadScript(FuzzedDataProvider& input) {
  Script script;
  if (input.ConsumeIntegralInRange(0, 15) == 0) script.find_pin = PickCode(input);
  script.pin_is_null = input.ConsumeIntegralInRange(0, 31) == 0;
  script.pin_has_config = input.ConsumeIntegralInRange(0, 31) != 0;
  if (input.ConsumeIntegralInRange(0, 15) == 0) script.capability_count_hr = PickCode(input);
  script.count = input.ConsumeIntegralInRange(-2, 12);
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      script.record_size = input.ConsumeIntegralInRange(-16, kLargestRecord + 16);
      break;
    case 1:
      script.record_size = input.ConsumeIntegral<int>();
      break;
    default:
      break;  // the standard structure
  }
  script.set_format = PickCode(input);
  for (int index = 0; index < script.count; ++index) {
    Record record;
    if (input.ConsumeIntegralInRange(0, 7) == 0) record.hr = PickCode(input);
    record.hands_out_type = input.ConsumeIntegralInRange(0, 15) != 0;
    record.majortype = PickGuid(input);
    record.subtype = PickGuid(input);
    record.formattype = PickGuid(input);
    record.has_block = input.ConsumeIntegralInRange(0, 15) != 0;
    record.block = PickBlock(input);
    record.has_unknown = input.ConsumeBool();
    script.records.push_back(std::move(record));
  }
  return script;
}

// An object in a record's pUnk, counted so that every release shows.
int live_unknowns = 0;

class Unknown final : public ComObject<IUnknown> {
 public:
  Unknown() { ++live_unknowns; }
  ~Unknown() override { --live_unknowns; }
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
};

class StreamConfig final : public ComObject<IAMStreamConfig> {
 public:
  explicit StreamConfig(const Script& script) : script_(script) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IAMStreamConfig) return Hand(this, object);
    return E_NOINTERFACE;
  }

  HRESULT SetFormat(AM_MEDIA_TYPE* type) override {
    // Borrowed, and still whole: the block is the one handed out, unfreed.
    Check(type != nullptr && type == handed_out_[static_cast<std::size_t>(last_index_)]);
    set_indices.push_back(last_index_);
    return script_.set_format;
  }

  HRESULT GetNumberOfCapabilities(int* count, int* size) override {
    Check(count != nullptr && size != nullptr);
    *count = script_.count;
    *size = script_.record_size;
    return script_.capability_count_hr;
  }

  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override {
    Check(type != nullptr && caps != nullptr);
    Check(index >= 0 && index < script_.count && index == last_index_ + 1);  // in order, once each
    last_index_ = index;
    const Record& record = script_.records[static_cast<std::size_t>(index)];
    handed_out_.push_back(nullptr);
    if (FAILED(record.hr) || !record.hands_out_type) return record.hr;

    // The whole reported structure is written: its first and last bytes
    // show whether the window's buffer holds it.
    if (script_.record_size > 0) {
      std::memset(caps, 0x5A,
                  std::min<std::size_t>(sizeof(VIDEO_STREAM_CONFIG_CAPS),
                                        static_cast<std::size_t>(script_.record_size)));
      caps[script_.record_size - 1] = 0xA5;
    }
    auto* made = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    std::memset(made, 0, sizeof *made);
    made->majortype = record.majortype;
    made->subtype = record.subtype;
    made->formattype = record.formattype;
    if (record.has_block) {
      made->cbFormat = static_cast<ULONG>(record.block.size());
      made->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(record.block.size()));
      if (!record.block.empty()) std::memcpy(made->pbFormat, record.block.data(), record.block.size());
    }
    if (record.has_unknown) made->pUnk = new Unknown();
    handed_out_.back() = made;
    *type = made;
    return record.hr;
  }

  std::vector<int> set_indices;
  int last_index() const { return last_index_; }

 private:
  const Script& script_;
  int last_index_ = -1;
  std::vector<AM_MEDIA_TYPE*> handed_out_;  // by index; for identity only, never read
};

class Pin final : public ComObject<IPin> {
 public:
  explicit Pin(StreamConfig* config) : config_(config) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPin) return Hand(this, object);
    if (iid == IID_IAMStreamConfig && config_ != nullptr) return Hand(config_, object);
    return E_NOINTERFACE;
  }

 private:
  StreamConfig* config_;
};

class Filter final : public ComObject<IBaseFilter> {
 public:
  Filter(const Script& script, Pin* pin) : script_(script), pin_(pin) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter) return Hand(this, object);
    return E_NOINTERFACE;
  }
  HRESULT FindPin(LPCWSTR id, IPin** pin) override {
    Check(id != nullptr && id[0] == u'0' && id[1] == 0 && pin != nullptr);
    *pin = nullptr;
    if (FAILED(script_.find_pin) || script_.pin_is_null) return script_.find_pin;
    pin_->AddRef();
    *pin = pin_;
    return script_.find_pin;
  }

 private:
  const Script& script_;
  Pin* pin_;
};

bool IsMatch(const Record& record) {
  if (!record.hands_out_type || FAILED(record.hr)) return false;
  if (!(record.formattype == FORMAT_VideoInfo) || !record.has_block) return false;
  if (record.block.size() < sizeof(VIDEOINFOHEADER)) return false;
  VIDEOINFOHEADER header;
  std::memcpy(&header, record.block.data(), sizeof header);
  return header.bmiHeader.biWidth == 640 && header.bmiHeader.biHeight == 480;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Script script = ReadScript(input);
  const long live_before = LiveComObjects();

  auto* config = new StreamConfig(script);
  auto* pin = new Pin(script.pin_has_config ? config : nullptr);
  auto* filter = new Filter(script, pin);
  HRESULT hr;
  {
    TForm1 form(nullptr);
    form.CaptureFilter = filter;
    hr = form.SetCaptureFormat(640, 480);
    form.CaptureFilter = nullptr;  // the fuzzer's reference, not the form's
  }

  // Which step decides, and what the choice must then have done.
  const bool reaches_list = SUCCEEDED(script.find_pin) && !script.pin_is_null && script.pin_has_config;
  if (!reaches_list) {
    Check(config->last_index() == -1);
    Check(hr == (SUCCEEDED(script.find_pin) && !script.pin_is_null ? E_NOINTERFACE : script.find_pin));
  } else if (FAILED(script.capability_count_hr)) {
    Check(config->last_index() == -1 && hr == script.capability_count_hr);
  } else if (script.record_size > kLargestRecord) {
    Check(config->last_index() == -1 && hr == E_OUTOFMEMORY);
  } else {
    int first_match = -1;
    for (int index = 0; index < script.count && first_match < 0; ++index) {
      if (IsMatch(script.records[static_cast<std::size_t>(index)])) first_match = index;
    }
    const int last_asked = first_match >= 0 ? first_match : std::max(script.count, 0) - 1;
    Check(config->last_index() == last_asked);
    if (first_match >= 0) {
      Check(config->set_indices == std::vector<int>{first_match});
    } else {
      Check(config->set_indices.empty());
    }
    Check(hr == (last_asked >= 0 ? script.records[static_cast<std::size_t>(last_asked)].hr
                                 : script.capability_count_hr));
  }

  // Every record's interface was released with it, and the pin and the
  // configuration interface the choice took are back.
  Check(live_unknowns == 0);
  filter->Release();
  pin->Release();
  config->Release();
  Check(LiveComObjects() == live_before);
  return 0;
}
