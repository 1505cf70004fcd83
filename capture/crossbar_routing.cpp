// Routing the device's crossbar: composite video input to the video decoder.
#include "app/Unit1.h"
#include "platform/com_ptr.h"

namespace {

// The first pin of the given kind whose query succeeds and whose connector is
// `wanted`, or -1. `hr` keeps the result of the last query.
LONG FindPin(IAMCrossbar* crossbar, BOOL is_input, LONG count, LONG wanted, HRESULT& hr) {
  for (LONG index = 0; index < count; ++index) {
    LONG related = 0;
    LONG physical_type = 0;
    hr = crossbar->get_CrossbarPinInfo(is_input, index, &related, &physical_type);
    if (SUCCEEDED(hr) && physical_type == wanted) return index;
  }
  return -1;
}

}  // namespace

bool TForm1::RouteCrossbar() {
  // A graph whose build stopped before the builder was made has nothing to search with.
  if (Graph == nullptr || CaptureBuilder == nullptr) return false;
  ComPtr<IAMCrossbar> crossbar;
  HRESULT hr = CaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, CaptureFilter,
                                             IID_IAMCrossbar, crossbar.PutVoid());
  if (FAILED(hr)) {
    hr = CaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, CaptureFilter,
                                       IID_IAMCrossbar, crossbar.PutVoid());
  }
  // A search that succeeds without handing out a crossbar found nothing to route;
  // its result is the one kept all the same.
  if (FAILED(hr) || !crossbar) return hr == S_OK;

  LONG output_count = 0;
  LONG input_count = 0;
  hr = crossbar->get_PinCounts(&output_count, &input_count);
  if (FAILED(hr)) return false;
  const LONG input = FindPin(crossbar.Get(), TRUE, input_count, PhysConn_Video_Composite, hr);
  const LONG output = FindPin(crossbar.Get(), FALSE, output_count, PhysConn_Video_VideoDecoder, hr);
  if (input >= 0 && output >= 0) hr = crossbar->Route(output, input);
  return hr == S_OK;
}
