// Which listed devices are another provider's copies of a camera, so that each
// camera is listed once whatever providers are installed. A provider names
// the providers whose devices it also offers ("hides" them), but not every
// hider offers all of them: PipeWire offers the V4L2 cameras it has taken
// over, libcamera only the cameras libcamera drives.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"

namespace gst_media {

// A device as its provider listed it.
struct ProvidedDevice {
  std::string provider;  // the provider's factory name
  GstPtr<GstDevice> device;
};

// The devices of listed that are not a copy of another listed device, in
// their order. hidden maps each provider to the providers it hides.
//  - A device of a hidden provider goes when a hider offers its camera:
//    PipeWire's devices name the V4L2 node or libcamera camera they stand for
//    (PipeWire streams through the desktop's session, where other programs
//    share the camera); libcamera offers the V4L2 nodes that a media
//    controller ties into a camera (they give no picture without the setup
//    that libcamera makes); a hider whose devices name nothing is taken at its
//    word, as GStreamer takes it.
//  - A libcamera camera that V4L2 drives whole (a USB webcam, named by its
//    vendor and product) goes too: V4L2 streams it with less in between.
std::vector<GstPtr<GstDevice>> WithoutCopies(std::vector<ProvidedDevice> listed,
                                             const std::map<std::string, std::set<std::string>>& hidden);

}  // namespace gst_media
