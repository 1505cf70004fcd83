// The system device enumerator and what it hands out: the class enumerator over
// the platform's devices, one moniker per device and the device's property bag.
#pragma once

#include <memory>
#include <vector>

#include "tests/unit/fake_object.h"

class FakeDeviceEnumerator final : public FakeObject<ICreateDevEnum> {
 public:
  FakeDeviceEnumerator() : FakeObject("device enumerator") {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) override;
};

// Copies the list of pointers, so a device added to Platform().devices during an enumeration does
// not join it. The devices themselves are shared, so a change to one of them does show here.
class FakeClassEnumerator final : public FakeObject<IEnumMoniker> {
 public:
  explicit FakeClassEnumerator(std::vector<std::shared_ptr<FakeDevice>> devices)
      : FakeObject("class enumerator"), devices_(std::move(devices)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override;

 private:
  std::vector<std::shared_ptr<FakeDevice>> devices_;
  std::size_t next_ = 0;
};

// The device must not be null, because the base reads device->label for the log name, such as
// "moniker A". The shared pointer keeps the device alive even after Platform().Reset() has dropped
// it from the list.
class FakeMoniker final : public FakeDeviceObject<IMoniker> {
 public:
  explicit FakeMoniker(std::shared_ptr<FakeDevice> device) : FakeDeviceObject("moniker", std::move(device)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT BindToObject(IBindCtx* bind_context, IMoniker* left, REFIID iid, void** result) override;
  HRESULT BindToStorage(IBindCtx* bind_context, IMoniker* left, REFIID iid, void** result) override;
};

// Shares the device with its moniker but logs under a label of its own, "property bag A", which
// keeps the two releases apart in the log.
class FakePropertyBag final : public FakeDeviceObject<IPropertyBag> {
 public:
  explicit FakePropertyBag(std::shared_ptr<FakeDevice> device)
      : FakeDeviceObject("property bag", std::move(device)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* error_log) override;
};
