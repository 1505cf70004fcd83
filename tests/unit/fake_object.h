// The base of every fake platform object: a ComObject (so that LiveComObjects
// counts it) with a label for the log. Releases the program makes are logged;
// references the fakes hold on each other (a graph on its filters, an interface
// on the object it belongs to) are taken and given back quietly through Held.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/com_object.h"
#include "tests/unit/fake_platform.h"

class FakeBase {
 public:
  virtual void AddRefQuietly() = 0;
  virtual void ReleaseQuietly() = 0;
  const std::string& Label() const { return label_; }

 protected:
  explicit FakeBase(std::string label) : label_(std::move(label)) {}
  ~FakeBase() = default;

 private:
  std::string label_;
};

template <class... Interfaces>
class FakeObject : public ComObject<Interfaces...>, public FakeBase {
 public:
  ULONG Release() override {
    Platform().LogRelease(Label());
    return ComObject<Interfaces...>::Release();
  }
  void AddRefQuietly() override { ComObject<Interfaces...>::AddRef(); }
  void ReleaseQuietly() override { ComObject<Interfaces...>::Release(); }

 protected:
  explicit FakeObject(std::string label) : FakeBase(std::move(label)) {}

  // QueryInterface that logs and follows the script: hands out `as` when the
  // object implements iid (as is not null), E_NOINTERFACE otherwise.
  HRESULT Answer(REFIID iid, IUnknown* as, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const HRESULT hr =
        Platform().Call("QueryInterface(" + Label() + ", " + GuidName(iid) + ")", as ? S_OK : E_NOINTERFACE);
    if (FAILED(hr) || as == nullptr || !Platform().HandsOut()) return hr;
    this->Hand(as, object);
    return hr;
  }
};

// A fake that belongs to one device, labelled "<kind> <the device's label>".
template <class Interface>
class FakeDeviceObject : public FakeObject<Interface> {
 protected:
  FakeDeviceObject(const std::string& kind, std::shared_ptr<FakeDevice> device)
      : FakeObject<Interface>(kind + " " + device->label), device_(std::move(device)) {}

  std::shared_ptr<FakeDevice> device_;
};

// The fake behind an interface pointer the program passed in, or null for a
// null pointer or an object that is no fake.
inline FakeBase* FakeOf(IUnknown* object) { return dynamic_cast<FakeBase*>(object); }

inline std::string LabelOf(IUnknown* object) {
  if (object == nullptr) return "null";
  const FakeBase* fake = FakeOf(object);
  return fake ? fake->Label() : "foreign object";
}

// A reference one fake holds on another, given back quietly.
template <class T>
class Held {
 public:
  Held() = default;
  // Takes a new reference on object.
  explicit Held(T* object) : object_(object) {
    if (object_) object_->AddRefQuietly();
  }
  // Adopts the one reference a new object starts with.
  static Held Adopt(T* object) {
    Held held;
    held.object_ = object;
    return held;
  }
  Held(Held&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Held& operator=(Held&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Held() { Reset(); }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void Reset() {
    if (object_) std::exchange(object_, nullptr)->ReleaseQuietly();
  }

 private:
  T* object_ = nullptr;
};
