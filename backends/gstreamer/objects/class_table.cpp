// The classes the viewer creates, made by this backend.
#include "platform/class_table.h"

#include "backends/gstreamer/objects/capture_graph_builder.h"
#include "backends/gstreamer/objects/device_enumerator.h"
#include "backends/gstreamer/objects/filter_graph.h"
#include "backends/gstreamer/objects/sample_grabber.h"

namespace {

// Each entry pairs a class id with a static Create of the same signature, so a further class needs
// only its own line here.
constexpr ClassTableEntry kClasses[] = {
    {CLSID_SystemDeviceEnum, &gst_media::SystemDeviceEnumerator::Create},
    {CLSID_FilterGraph, &gst_media::FilterGraph::Create},
    {CLSID_CaptureGraphBuilder2, &gst_media::CaptureGraphBuilder::Create},
    {CLSID_SampleGrabber, &gst_media::SampleGrabber::Create},
};

}  // namespace

// The span refers to the array without copying it, which is sound because kClasses has static
// storage.
std::span<const ClassTableEntry> LinkedClassTable() { return kClasses; }
