// Why a backend step failed, said once on standard error as one line
// "<step> <device>: <reason>" (for instance "open /dev/video0: Device or
// resource busy"), and as a warning in the backend's debug category. The window
// shows nothing more than it would without it.
#pragma once

#include <string>
#include <string_view>

#include "backends/gstreamer/base/gst_headers.h"

namespace gst_media {

// Writes the line. Each part is cut to a bounded length and its control
// characters written as \xNN, so that the line stays one line whatever a
// device calls itself.
void ReportFailure(std::string_view step, std::string_view device, std::string_view reason);

// How the lines name a device (borrowed): its device node where it has one,
// else its display name.
std::string DeviceLabel(GstDevice* device);

// The reason an error message (borrowed) gives: the system's reason where the
// element names one ("system error: ..."), else the error's own message.
std::string ErrorReason(GstMessage* error);

}  // namespace gst_media
