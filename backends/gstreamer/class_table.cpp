// The classes the viewer creates, made by this backend.
#include "platform/class_table.h"

#include "backends/gstreamer/capture_graph_builder.h"
#include "backends/gstreamer/device_enumerator.h"
#include "backends/gstreamer/filter_graph.h"
#include "backends/gstreamer/sample_grabber.h"

namespace {

// Each row ties a class id to the static Create function that makes the object, so a class needs a
// row here to be found through this table.
constexpr ClassTableEntry kClasses[] = {
    {CLSID_SystemDeviceEnum, &gst_media::SystemDeviceEnumerator::Create},
    {CLSID_FilterGraph, &gst_media::FilterGraph::Create},
    {CLSID_CaptureGraphBuilder2, &gst_media::CaptureGraphBuilder::Create},
    {CLSID_SampleGrabber, &gst_media::SampleGrabber::Create},
};

}  // namespace

// The span only points at kClasses, which has static storage and so outlives the call.
std::span<const ClassTableEntry> LinkedClassTable() { return kClasses; }
