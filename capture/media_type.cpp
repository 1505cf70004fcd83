/*
 * Empties a media type record in place; nulling both pointers makes repeated calls harmless.
 */
#include "capture/media_type.h"

void ReleaseMediaType(AM_MEDIA_TYPE* type) {
  if (type->pbFormat != nullptr) {
    CoTaskMemFree(type->pbFormat);
    type->cbFormat = 0;
    type->pbFormat = nullptr;
  }
  if (type->pUnk != nullptr) {
    type->pUnk->Release();
    type->pUnk = nullptr;
  }
}
