// Which physical connector a video input is, from what its driver says of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dshow.h"

namespace gst_media {

// The connector of a V4L2 input (name: the driver's label; type: its
// V4L2_INPUT_TYPE_*), or none for an input that is not video (a touch input).
// A tuner input is a tuner whatever its name; a camera-type input (any other
// video input) is named by the rules below, and a parallel digital input (a
// camera sensor) when its name says nothing they know.
std::optional<PhysicalConnectorType> V4l2InputConnector(std::string_view name, std::uint32_t type);

// The connector of a source element's "input" value, from its nick by the same
// rules; an auxiliary input when they know nothing of it.
PhysicalConnectorType InputNickConnector(std::string_view nick);

// The rules, case ignored, the first that matches winning: "tuner"/"television"
// -> tuner; "composite"/"cvbs" -> composite; "s-video"/"svideo"/"s video"/"y/c"
// -> S-Video; "component"/"ypbpr" -> YRYBY; "scart" -> SCART; "rgb"/"vga" -> RGB;
// "hdmi"/"dvi"/"sdi" -> serial digital; "usb" -> USB; "1394"/"firewire" -> 1394;
// "black" -> black; and last, "tv" -> tuner.

}  // namespace gst_media
