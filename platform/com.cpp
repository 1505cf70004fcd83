/*
 * Implements a small COM runtime on the C heap: object creation, strings and variants.
 * CoCreateInstance only searches the linked class table and leaves construction to the matching
 * entry. BSTRs are allocated in one place, with a byte count stored ahead of the characters;
 * SysStringLen and SysFreeString step back to it, and VariantClear frees through the latter.
 */
#include "platform/com.h"

#include <atomic>
#include <cstdlib>

#include "platform/class_table.h"
#include "platform/com_object.h"

namespace {
std::atomic<long> live_objects{0};
thread_local bool com_initialised = false;

// A BSTR is preceded by its length in bytes.
using BstrPrefix = std::uint32_t;
}  // namespace

long LiveComObjects() { return live_objects.load(); }

void com_object_detail::CountCreated() { live_objects.fetch_add(1); }
void com_object_detail::CountDestroyed() { live_objects.fetch_sub(1); }

HRESULT CoInitialize(void*) {
  if (com_initialised) return S_FALSE;
  com_initialised = true;
  return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  for (const ClassTableEntry& entry : LinkedClassTable()) {
    if (entry.clsid == clsid) return entry.create(iid, object);
  }
  return REGDB_E_CLASSNOTREG;
}

// malloc may return null for zero bytes; asking for one keeps null meaning failure.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void CoTaskMemFree(void* block) { std::free(block); }

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  // A longer text would not fit the 32-bit byte count.
  if (bytes > UINT32_MAX - sizeof(BstrPrefix) - sizeof(OLECHAR)) return nullptr;
  // Three characters take 4 + 6 + 2 = 12 bytes, and the returned pointer lies 4 bytes into the
  // block.
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(BstrPrefix) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto prefix = static_cast<BstrPrefix>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* characters = reinterpret_cast<OLECHAR*>(block + sizeof(BstrPrefix));
  if (text != nullptr) {
    std::memcpy(characters, text, bytes);
  } else {
    std::memset(characters, 0, bytes);
  }
  characters[length] = 0;
  return characters;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  UINT length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  BstrPrefix bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(BstrPrefix), sizeof bytes);
  // The prefix counts bytes, so 6 gives 3 characters; embedded nulls count too.
  return bytes / sizeof(OLECHAR);
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(BstrPrefix));
}

void VariantInit(VARIANT* value) {
  value->vt = VT_EMPTY;
  value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
  value->lVal = 0;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // The type tag decides ownership: bstrVal shares storage with lVal, so it is freed only under
  // VT_BSTR.
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  value->vt = VT_EMPTY;
  value->bstrVal = nullptr;
  return S_OK;
}
