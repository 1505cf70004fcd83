// A device's capture filter and what it offers: pin "0" with its stream
// configuration, and the crossbar in front of it.
#pragma once

#include <memory>

#include "tests/unit/fake_object.h"

class FakeCaptureFilter final : public FakeDeviceObject<IBaseFilter> {
 public:
  explicit FakeCaptureFilter(std::shared_ptr<FakeDevice> device)
      : FakeDeviceObject("capture filter", std::move(device)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;

  const std::shared_ptr<FakeDevice>& Device() const { return device_; }
};

class FakePin final : public FakeDeviceObject<IPin> {
 public:
  explicit FakePin(std::shared_ptr<FakeDevice> device) : FakeDeviceObject("pin 0", std::move(device)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
};

// The pin's IAMStreamConfig, an object of its own so that the log tells the two
// releases apart.
class FakeStreamConfig final : public FakeDeviceObject<IAMStreamConfig> {
 public:
  FakeStreamConfig(std::shared_ptr<FakeDevice> device, FakePin* pin)
      : FakeDeviceObject("stream config", std::move(device)), pin_(pin) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

 private:
  Held<FakePin> pin_;
};

class FakeCrossbar final : public FakeDeviceObject<IAMCrossbar> {
 public:
  explicit FakeCrossbar(std::shared_ptr<FakeDevice> device)
      : FakeDeviceObject("crossbar", std::move(device)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT get_PinCounts(LONG* output_count, LONG* input_count) override;
  HRESULT get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related_index, LONG* physical_type) override;
  HRESULT Route(LONG output_index, LONG input_index) override;
};

// An interface reference that a media type record owns (its pUnk).
class FakeTypeInterface final : public FakeObject<IUnknown> {
 public:
  explicit FakeTypeInterface(std::string label) : FakeObject(std::move(label)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
};

// A VIDEOINFOHEADER for width x height RGB24, cut to or padded to `bytes`.
BYTE* NewVideoInfoBlock(LONG width, LONG height, int bytes);
// One-line description of a media type record for the log.
std::string DescribeMediaType(const AM_MEDIA_TYPE& type);
