/*
 * Walks the category's enumerator to the requested position and binds the moniker found there,
 * with local holders giving back the intermediate references on every path.
 */
#include "capture/device_binding.h"

#include "platform/com_ptr.h"

void BindDevice(REFGUID category, int position, IBaseFilter** filter) {
  *filter = nullptr;
  ComPtr<ICreateDevEnum> device_enumerator;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                              IID_ICreateDevEnum, device_enumerator.PutVoid())) ||
      !device_enumerator) {
    return;
  }
  ComPtr<IEnumMoniker> class_enumerator;
  if (FAILED(device_enumerator->CreateClassEnumerator(category, class_enumerator.Put(), 0)) ||
      !class_enumerator) {
    return;
  }
  // Declared last so that it is released first.
  ComPtr<IMoniker> moniker;
  // Position 2 takes three Next calls. Past the end Next gives S_FALSE, not a failure, but Put has
  // already nulled the moniker.
  for (int counted = 0; counted <= position; ++counted) {
    if (FAILED(class_enumerator->Next(1, moniker.Put(), nullptr))) return;
  }
  if (moniker &&
      FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter)))) {
    *filter = nullptr;
  }
}
