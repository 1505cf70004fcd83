// The classes CoCreateInstance makes in the unit tests: the fakes. Each creation
// is a platform call of its own, logged and open to scripted results and faults.
#include "platform/class_table.h"
#include "tests/unit/fake_devices.h"
#include "tests/unit/fake_graph.h"
#include "tests/unit/fake_sample_grabber.h"

namespace {

// Creates Object and hands it out as Interface when iid is one of its own.
template <class Object, class Interface>
HRESULT Create(const char* class_name, REFIID own_iid, REFIID iid, void** object) {
  const bool known = iid == own_iid || iid == IID_IUnknown;
  const HRESULT hr =
      Platform().Call(std::string("CoCreateInstance(") + class_name + ", " + GuidName(iid) + ")",
                      known ? S_OK : E_NOINTERFACE);
  *object = nullptr;
  if (FAILED(hr) || !known || !Platform().HandsOut()) return hr;
  *object = static_cast<Interface*>(new Object());
  return hr;
}

HRESULT CreateDeviceEnumerator(REFIID iid, void** object) {
  return Create<FakeDeviceEnumerator, ICreateDevEnum>("SystemDeviceEnum", IID_ICreateDevEnum, iid, object);
}

HRESULT CreateFilterGraph(REFIID iid, void** object) {
  return Create<FakeFilterGraph, IGraphBuilder>("FilterGraph", IID_IGraphBuilder, iid, object);
}

HRESULT CreateCaptureBuilder(REFIID iid, void** object) {
  return Create<FakeCaptureBuilder, ICaptureGraphBuilder2>("CaptureGraphBuilder2", IID_ICaptureGraphBuilder2,
                                                           iid, object);
}

HRESULT CreateSampleGrabber(REFIID iid, void** object) {
  return Create<FakeGrabberFilter, IBaseFilter>("SampleGrabber", IID_IBaseFilter, iid, object);
}

const ClassTableEntry kClasses[] = {
    {CLSID_SystemDeviceEnum, CreateDeviceEnumerator},
    {CLSID_FilterGraph, CreateFilterGraph},
    {CLSID_CaptureGraphBuilder2, CreateCaptureBuilder},
    {CLSID_SampleGrabber, CreateSampleGrabber},
};

}  // namespace

std::span<const ClassTableEntry> LinkedClassTable() { return kClasses; }
