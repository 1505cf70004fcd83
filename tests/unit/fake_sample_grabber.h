// The sample grabber: its filter and its control interface. The buffered sample
// is the platform's (FakeGrabberState); the grabber hands it out only once its
// stream is rendered and buffering is on.
#pragma once

#include "tests/unit/fake_object.h"

class FakeGrabberFilter final : public FakeObject<IBaseFilter> {
 public:
  FakeGrabberFilter() : FakeObject("grabber filter") {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;

  bool connected = false;  // the preview stream was rendered through it
  bool buffering = false;  // SetBufferSamples(TRUE)
};

class FakeSampleGrabber final : public FakeObject<ISampleGrabber> {
 public:
  explicit FakeSampleGrabber(FakeGrabberFilter* filter) : FakeObject("sample grabber"), filter_(filter) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT SetOneShot(BOOL one_shot) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT SetBufferSamples(BOOL buffer) override;
  HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) override;

 private:
  Held<FakeGrabberFilter> filter_;
};
