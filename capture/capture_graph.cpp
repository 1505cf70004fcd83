// Emptying the capture graph: the one place its references are released.
#include "app/Unit1.h"

namespace {

template <class Interface>
void ReleaseField(Interface*& field) {
  // Nulling each released field lets a later pass skip it.
  if (field != nullptr) {
    field->Release();
    field = nullptr;
  }
}

}  // namespace

void TForm1::ReleaseGraph() {
  // BuildGraph creates Graph before filling the other fields, so a null Graph means nothing is
  // held.
  if (Graph == nullptr) return;
  if (MediaControl != nullptr) MediaControl->StopWhenReady();
  if (MediaEvent != nullptr) MediaEvent->SetNotifyWindow(0, 0, 0);
  // The window is detached from the form before its interface goes.
  if (VideoWindow != nullptr) {
    VideoWindow->put_Visible(OAFALSE);
    VideoWindow->put_Owner(0);
  }
  ReleaseField(CaptureFilter);
  ReleaseField(MediaControl);
  ReleaseField(VideoWindow);
  ReleaseField(MediaEvent);
  ReleaseField(CaptureBuilder);
  ReleaseField(Graph);
  ReleaseField(GrabberFilter);
  ReleaseField(SampleGrabber);
}
