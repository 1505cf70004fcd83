/*
 * Works out a connector by looking for known words in the lower-cased label, in the order of a
 * fixed table. Both public functions share that lookup and differ in what they fall back on when
 * no word matches. For a V4L2 input the type is tested first, so the name counts only for
 * camera-type inputs.
 */
#include "backends/gstreamer/devices/connector_type.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace gst_media {

namespace {

struct NameRule {
  // Words are kept in lower case because the label is lowered before the search; unused places are
  // null and skipped.
  const char* words[4];
  PhysicalConnectorType type;
};

// Component before RGB, and the short "tv" last: a longer, surer word wins
// ("HDTV component" is a component input).
constexpr NameRule kRules[] = {
    {{"tuner", "television", nullptr, nullptr}, PhysConn_Video_Tuner},
    {{"composite", "cvbs", nullptr, nullptr}, PhysConn_Video_Composite},
    {{"s-video", "svideo", "s video", "y/c"}, PhysConn_Video_SVideo},
    {{"component", "ypbpr", nullptr, nullptr}, PhysConn_Video_YRYBY},
    {{"scart", nullptr, nullptr, nullptr}, PhysConn_Video_SCART},
    {{"rgb", "vga", nullptr, nullptr}, PhysConn_Video_RGB},
    {{"hdmi", "dvi", "sdi", nullptr}, PhysConn_Video_SerialDigital},
    {{"usb", nullptr, nullptr, nullptr}, PhysConn_Video_USB},
    {{"1394", "firewire", nullptr, nullptr}, PhysConn_Video_1394},
    {{"black", nullptr, nullptr, nullptr}, PhysConn_Video_Black},
    {{"tv", nullptr, nullptr, nullptr}, PhysConn_Video_Tuner},
};

std::optional<PhysicalConnectorType> ByName(std::string_view name) {
  std::string lowered(name);
  // Taking each byte as unsigned char keeps tolower defined for bytes above 127, as in a UTF-8
  // label.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Table order decides, not position in the label: "USB TV tuner" is a tuner, since that row
  // comes before "usb".
  for (const NameRule& rule : kRules) {
    for (const char* word : rule.words) {
      if (word != nullptr && lowered.find(word) != std::string::npos) return rule.type;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PhysicalConnectorType> V4l2InputConnector(std::string_view name, std::uint32_t type) {
  if (type == V4L2_INPUT_TYPE_TUNER) return PhysConn_Video_Tuner;
  if (type != V4L2_INPUT_TYPE_CAMERA) return std::nullopt;
  return ByName(name).value_or(PhysConn_Video_ParallelDigital);
}

PhysicalConnectorType InputNickConnector(std::string_view nick) {
  return ByName(nick).value_or(PhysConn_Video_AUX);
}

}  // namespace gst_media
