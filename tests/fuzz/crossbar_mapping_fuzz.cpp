// V4L2 inputs of any name (any bytes, any length) and any type through the
// GStreamer backend's connector naming, and the same names as an element's
// input nicks. Checked against the naming rule itself: a tuner-type input is a
// tuner whatever its name; a type that is not video has no connector; a
// camera-type input (and a nick) takes the connector of the first rule whose
// word occurs in its name, case ignored, and otherwise the default (parallel
// digital for an input, auxiliary for a nick). Changing the case of the name
// changes nothing.
#include <fuzzer/FuzzedDataProvider.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "backends/gstreamer/devices/connector_type.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Word {
  const char* text;
  PhysicalConnectorType type;
};

// The rule's words in the rule's order (the first that occurs wins).
constexpr Word kWords[] = {
    {"tuner", PhysConn_Video_Tuner},
    {"television", PhysConn_Video_Tuner},
    {"composite", PhysConn_Video_Composite},
    {"cvbs", PhysConn_Video_Composite},
    {"s-video", PhysConn_Video_SVideo},
    {"svideo", PhysConn_Video_SVideo},
    {"s video", PhysConn_Video_SVideo},
    {"y/c", PhysConn_Video_SVideo},
    {"component", PhysConn_Video_YRYBY},
    {"ypbpr", PhysConn_Video_YRYBY},
    {"scart", PhysConn_Video_SCART},
    {"rgb", PhysConn_Video_RGB},
    {"vga", PhysConn_Video_RGB},
    {"hdmi", PhysConn_Video_SerialDigital},
    {"dvi", PhysConn_Video_SerialDigital},
    {"sdi", PhysConn_Video_SerialDigital},
    {"usb", PhysConn_Video_USB},
    {"1394", PhysConn_Video_1394},
    {"firewire", PhysConn_Video_1394},
    {"black", PhysConn_Video_Black},
    {"tv", PhysConn_Video_Tuner},
};

std::string Ascii(std::string text, bool upper) {
  for (char& c : text) {
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::optional<PhysicalConnectorType> ByRule(const std::string& name) {
  const std::string lowered = Ascii(name, false);
  for (const Word& word : kWords) {
    if (lowered.find(word.text) != std::string::npos) return word.type;
  }
  return std::nullopt;
}

// Mostly one of the interesting types, sometimes any value.
std::uint32_t PickType(FuzzedDataProvider& input) {
  const std::uint32_t types[] = {V4L2_INPUT_TYPE_TUNER, V4L2_INPUT_TYPE_CAMERA, V4L2_INPUT_TYPE_TOUCH, 0};
  return input.ConsumeBool() ? input.PickValueInArray(types) : input.ConsumeIntegral<std::uint32_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint32_t type = PickType(input);
  std::string name = input.ConsumeRemainingBytesAsString();
  // Often a word of the rules in it, so that every rule is reached.
  if (!name.empty() && static_cast<unsigned char>(name[0]) < 64) {
    const Word& word = kWords[static_cast<unsigned char>(name[0]) % std::size(kWords)];
    name.insert(name.size() / 2, word.text);
  }

  const std::optional<PhysicalConnectorType> input_type = gst_media::V4l2InputConnector(name, type);
  const std::optional<PhysicalConnectorType> by_rule = ByRule(name);
  if (type == V4L2_INPUT_TYPE_TUNER) {
    Check(input_type == PhysConn_Video_Tuner);
  } else if (type == V4L2_INPUT_TYPE_CAMERA) {
    Check(input_type == by_rule.value_or(PhysConn_Video_ParallelDigital));
  } else {
    Check(!input_type.has_value());
  }
  const PhysicalConnectorType nick_type = gst_media::InputNickConnector(name);
  Check(nick_type == by_rule.value_or(PhysConn_Video_AUX));

  for (bool upper : {false, true}) {
    const std::string recased = Ascii(name, upper);
    Check(gst_media::V4l2InputConnector(recased, type) == input_type);
    Check(gst_media::InputNickConnector(recased) == nick_type);
  }
  return 0;
}
