#include "backends/gstreamer/base/failure_report.h"

#include <algorithm>
#include <cstdio>

#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/base/gst_runtime.h"

namespace gst_media {

namespace {

// Longer names and reasons are cut here: a line is for a person to read.
constexpr std::size_t kMaxPartBytes = 200;

// The text as it goes into the line: cut, and with control characters (a
// newline among them) written out.
std::string Printable(std::string_view text) {
  std::string printable;
  const std::size_t length = std::min(text.size(), kMaxPartBytes);
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      printable += escaped;
    } else {
      printable += static_cast<char>(byte);
    }
  }
  if (text.size() > length) printable += "...";
  return printable;
}

}  // namespace

void ReportFailure(std::string_view step, std::string_view device, std::string_view reason) {
  const std::string line = Printable(step) + " " + Printable(device) + ": " + Printable(reason);
  MEDIA_WARNING("%s", line.c_str());
  // One write, so that lines from two threads do not mix.
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string DeviceLabel(GstDevice* device) {
  if (device == nullptr) return "(no device)";
  GstPtr<GstStructure> properties = Adopt(gst_device_get_properties(device));
  const char* path = properties ? gst_structure_get_string(properties.get(), "device.path") : nullptr;
  if (path != nullptr && *path != '\0') return path;
  gchar* name = gst_device_get_display_name(device);
  std::string label = name != nullptr && *name != '\0' ? name : "(unnamed device)";
  g_free(name);
  return label;
}

std::string ErrorReason(GstMessage* error) {
  GError* gerror = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(error, &gerror, &debug);
  std::string reason = gerror != nullptr && gerror->message != nullptr ? gerror->message : "unknown error";
  static constexpr std::string_view kSystem = "system error: ";
  const std::string_view details = debug != nullptr ? debug : "";
  const std::size_t system = details.find(kSystem);
  if (system != std::string_view::npos) {
    const std::string_view rest = details.substr(system + kSystem.size());
    reason = std::string(rest.substr(0, rest.find('\n')));
  }
  g_clear_error(&gerror);
  g_free(debug);
  return reason;
}

}  // namespace gst_media
