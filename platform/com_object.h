// The shared base of every COM object a backend (or a test fake) implements:
// reference counting, and a process-wide count of live objects so that tests and
// soak runs can see a leaked reference.
#pragma once

#include <atomic>

#include "platform/com.h"

// Objects made through ComObject that have not been destroyed yet.
long LiveComObjects();

namespace com_object_detail {
void CountCreated();
void CountDestroyed();
}  // namespace com_object_detail

// Derive as `class Graph final : public ComObject<IGraphBuilder, IMediaControl>`
// and implement QueryInterface. A new object starts with one reference, which its
// creator hands out. Releases may come from any thread.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

  ULONG Release() override {
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() { com_object_detail::CountCreated(); }
  virtual ~ComObject() { com_object_detail::CountDestroyed(); }

  // For QueryInterface: hands out `as` with a new reference.
  HRESULT Hand(IUnknown* as, void** object) {
    as->AddRef();
    *object = as;
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};
