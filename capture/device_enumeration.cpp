// Listing the video input devices' names into the device box.
#include "app/Unit1.h"
#include "platform/com_ptr.h"

namespace {

constexpr int kNameBufferBytes = 100;

// Owns an initialised VARIANT and clears it on every path.
class VariantHolder {
 public:
  VariantHolder() { VariantInit(&value_); }
  ~VariantHolder() { VariantClear(&value_); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  VARIANT* Get() { return &value_; }

 private:
  VARIANT value_;
};

int LengthBeforeTerminator(BSTR text) {
  int length = 0;
  if (text != nullptr) {
    while (text[length] != 0) ++length;
  }
  return length;
}

}  // namespace

void TForm1::EnumerateDevices() {
  CoInitialize(nullptr);
  ComboBox1->Items->Clear();
  ComboBox1->ItemIndex = -1;

  ComPtr<ICreateDevEnum> device_enumerator;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              device_enumerator.PutVoid())) ||
      !device_enumerator) {
    return;
  }
  ComPtr<IEnumMoniker> class_enumerator;
  if (FAILED(device_enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, class_enumerator.Put(),
                                                      0)) ||
      !class_enumerator) {
    return;
  }

  ComPtr<IMoniker> moniker;
  ULONG fetched = 0;
  while (class_enumerator->Next(1, moniker.Put(), &fetched) == S_OK) {
    // A success that hands out no moniker ends the list, as its end does.
    if (!moniker) break;
    ComPtr<IPropertyBag> properties;
    // A success without a bag leaves the device out, as a failure does.
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, properties.PutVoid())) ||
        !properties) {
      continue;
    }
    VariantHolder name;
    HRESULT hr = properties->Read(u"Description", name.Get(), nullptr);
    if (FAILED(hr)) hr = properties->Read(u"FriendlyName", name.Get(), nullptr);
    if (FAILED(hr)) continue;

    char bytes[kNameBufferBytes];
    // A value that is not a string converts like an empty name.
    BSTR text = name.Get()->vt == VT_BSTR ? name.Get()->bstrVal : nullptr;
    const int length = WideCharToMultiByte(CP_ACP, 0, text, LengthBeforeTerminator(text), bytes,
                                           kNameBufferBytes, nullptr, nullptr);
    // A name that converts to no bytes ends the listing with nothing selected.
    if (length == 0) return;
    ComboBox1->Items->Add(std::string_view(bytes, static_cast<std::size_t>(length)));
  }
  if (ComboBox1->Items->Count() != 0) ComboBox1->ItemIndex = 0;
}
