// The shared base of every COM object a backend (or a test fake) implements:
// reference counting, and a process-wide count of live objects so that tests and
// soak runs can see a leaked reference.
#pragma once

#include <atomic>
#include <initializer_list>

#include "platform/com.h"

// Objects made through ComObject that have not been destroyed yet.
long LiveComObjects();

// Hands a new object out as iid: created holds the one reference the object
// starts with, which goes whatever the answer, so the object lives on only as
// the interface handed out.
template <class Object>
HRESULT HandOutNew(Object* created, REFIID iid, void** object) {
  const HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

namespace com_object_detail {
void CountCreated();
void CountDestroyed();
}  // namespace com_object_detail

// Derive as `class Graph final : public ComObject<IGraphBuilder, IMediaControl>`
// and implement QueryInterface, usually with AnswerFrom. A new object starts
// with one reference, which its creator hands out. Releases may come from any
// thread.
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

  // One interface of the object: the identifiers that reach it (its own and
  // those of the interfaces it extends), and the object seen as it.
  struct Answer {
    std::initializer_list<IID> ids;
    IUnknown* as;
  };

  // QueryInterface from a table of the object's interfaces: hands out the one
  // that iid names with a new reference, IUnknown naming the first; null and
  // E_NOINTERFACE for any other iid.
  HRESULT AnswerFrom(REFIID iid, void** object, std::initializer_list<Answer> answers) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) return Hand(answers.begin()->as, object);
    for (const Answer& answer : answers) {
      for (const IID& id : answer.ids) {
        if (id == iid) return Hand(answer.as, object);
      }
    }
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> references_{1};
};
