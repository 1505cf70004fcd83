// COM basics: result codes, identifiers, IUnknown, the task allocator, BSTR and
// VARIANT, and object creation through the class table.
//
// Ownership follows COM: an interface pointer handed out through an out-parameter
// carries one reference that the receiver releases; an in-parameter is borrowed
// for the call. All of it is meant for one thread, the one that called CoInitialize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using HRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using LONG_PTR = std::intptr_t;
using REFERENCE_TIME = std::int64_t;

// Wide characters are UTF-16 code units, as the interfaces define them.
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Result codes (published values).
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// All 16 bytes compared.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
  // S_OK and one new reference in *object, or E_NOINTERFACE and *object null.
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  // The new reference count (for diagnostics only).
  virtual ULONG AddRef() = 0;
  // The remaining reference count; the object is destroyed at 0.
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects are destroyed through Release only
};

// Class contexts.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;

// S_OK the first time on a thread, S_FALSE on every later call on that thread.
HRESULT CoInitialize(void* reserved);

// Creates the class through the class table linked into the program (class_table.h).
// S_OK and one reference in *object; REGDB_E_CLASSNOTREG for an unknown class,
// CLASS_E_NOAGGREGATION when an outer object is given, E_POINTER for a null object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// The task allocator: blocks that cross an interface (format blocks, media type
// records) come from here and are freed by whoever the interface names as owner.
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* block);

// BSTR: a length-prefixed, null-terminated UTF-16 string owned by whoever holds it.
BSTR SysAllocString(const OLECHAR* text);                  // null for a null text
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zeros
UINT SysStringLen(BSTR text);                              // 0 for null
void SysFreeString(BSTR text);                             // null is allowed

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;

struct VARIANT {
  VARTYPE vt;
  std::uint16_t wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;
    BSTR bstrVal;
  };
};

// Sets the variant empty without looking at what it held.
void VariantInit(VARIANT* value);
// Frees what the variant owns (its BSTR) and leaves it empty. S_OK.
HRESULT VariantClear(VARIANT* value);
