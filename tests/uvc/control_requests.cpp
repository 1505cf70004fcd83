/*
 * Answers USB control requests from a small state: the configuration number, a streaming flag and
 * a count of commits, next to the probe and commit values that negotiation_ holds. ParseSetup
 * turns the eight setup bytes into fields, Handle sorts by request type, and Standard or
 * StreamingControl builds the reply. A commit turns streaming on; clearing the streaming
 * endpoint's halt, choosing a configuration or setting the streaming interface turns it off.
 * Replies that carry data pass through Data, which keeps them within the length asked.
 */
#include "tests/uvc/control_requests.h"

#include <optional>

#include "tests/uvc/byte_order.h"
#include "tests/uvc/usb_descriptors.h"

namespace {

// bmRequestType: direction, type and recipient.
constexpr uint8_t kDeviceToHost = 0x80;
constexpr uint8_t kTypeMask = 0x60, kStandardType = 0x00, kClassType = 0x20;
constexpr uint8_t kRecipientMask = 0x1F, kRecipientInterface = 1, kRecipientEndpoint = 2;

enum StandardRequest : uint8_t {
  kGetStatus = 0,
  kClearFeature = 1,
  kSetFeature = 3,
  kSetAddress = 5,
  kGetDescriptor = 6,
  kGetConfiguration = 8,
  kSetConfiguration = 9,
  kGetInterface = 10,
  kSetInterface = 11,
};
constexpr uint16_t kEndpointHalt = 0;

enum ClassRequest : uint8_t {
  kSetCur = 0x01,
  kGetCur = 0x81,
  kGetMin = 0x82,
  kGetMax = 0x83,
  kGetLen = 0x85,
  kGetInfo = 0x86,
  kGetDef = 0x87,
};
constexpr uint8_t kProbeControl = 1, kCommitControl = 2;
constexpr uint8_t kSupportsGetAndSet = 0x03;

ControlReply Stall() { return ControlReply{true, {}}; }

// Cuts but never pads: a host may ask for the first 9 bytes of a longer configuration descriptor
// to learn its total size, or for 64 bytes of an 18-byte device descriptor and get 18.
ControlReply Data(std::vector<uint8_t> data, const SetupPacket& setup) {
  if (data.size() > setup.length) data.resize(setup.length);
  return ControlReply{false, std::move(data)};
}

}  // namespace

SetupPacket ParseSetup(const std::array<uint8_t, 8>& bytes) {
  return SetupPacket{bytes[0], bytes[1], GetLittle16(&bytes[2]), GetLittle16(&bytes[4]),
                     GetLittle16(&bytes[6])};
}

ControlRequests::ControlRequests(const CameraKind& camera) : camera_(camera), negotiation_(camera) {}

ControlReply ControlRequests::Handle(const SetupPacket& setup, std::span<const uint8_t> out_data) {
  const uint8_t type = setup.request_type & kTypeMask;
  if (type == kStandardType) return Standard(setup);
  // The low byte of the index names the interface; the high byte plays no part in the comparison.
  const bool to_streaming_interface = (setup.request_type & kRecipientMask) == kRecipientInterface &&
                                      (setup.index & 0xFF) == descriptors::kStreamingInterface;
  if (type == kClassType && to_streaming_interface) return StreamingControl(setup, out_data);
  return Stall();
}

ControlReply ControlRequests::Standard(const SetupPacket& setup) {
  const bool in = (setup.request_type & kDeviceToHost) != 0;
  switch (setup.request) {
    case kGetStatus:
      return in ? Data({0, 0}, setup) : Stall();
    case kClearFeature:
      // Only the halt of the streaming endpoint stops the stream. Other features and endpoints are
      // still acknowledged, without effect.
      if ((setup.request_type & kRecipientMask) == kRecipientEndpoint && setup.value == kEndpointHalt &&
          (setup.index & 0xFF) == descriptors::kStreamingEndpoint) {
        streaming_ = false;
      }
      return ControlReply{};
    case kSetFeature:
    case kSetAddress:
      return ControlReply{};
    case kGetDescriptor: {
      if (!in) return Stall();
      // A value of 0x0302 asks for string 2: the descriptor type is in the high byte, the index in
      // the low one.
      const uint8_t kind = setup.value >> 8, index = setup.value & 0xFF;
      if (kind == descriptors::kDevice) return Data(descriptors::DeviceDescriptor(camera_), setup);
      if (kind == descriptors::kConfiguration && index == 0) {
        return Data(descriptors::ConfigurationDescriptor(camera_), setup);
      }
      if (kind == descriptors::kString) {
        std::optional<std::vector<uint8_t>> text = descriptors::StringDescriptor(camera_, index);
        if (text) return Data(std::move(*text), setup);
      }
      return Stall();  // device qualifier and the rest: a USB 2.0 device that runs only at high speed
    }
    case kGetConfiguration:
      return in ? Data({configuration_}, setup) : Stall();
    case kSetConfiguration:
      // Zero returns the device to the unconfigured state and 1 is its one configuration. Either
      // choice ends a running stream.
      if (setup.value > 1) return Stall();
      configuration_ = static_cast<uint8_t>(setup.value);
      streaming_ = false;
      return ControlReply{};
    case kGetInterface:
      return in && (setup.index & 0xFF) <= descriptors::kStreamingInterface ? Data({0}, setup) : Stall();
    case kSetInterface:
      if (setup.value != 0 || setup.index > descriptors::kStreamingInterface) return Stall();
      if (setup.index == descriptors::kStreamingInterface) streaming_ = false;
      return ControlReply{};
    default:
      return Stall();
  }
}

ControlReply ControlRequests::StreamingControl(const SetupPacket& setup, std::span<const uint8_t> out_data) {
  const uint8_t selector = setup.value >> 8;
  if (selector != kProbeControl && selector != kCommitControl) return Stall();
  const bool probe = selector == kProbeControl;
  const bool in = (setup.request_type & kDeviceToHost) != 0;
  if (setup.request == kSetCur) {
    // Decoding comes before the direction test, but nothing is stored until both pass, so a
    // refused SET_CUR leaves the negotiation as it was.
    std::optional<StreamControl> proposal = DecodeStreamControl(out_data);
    if (in || !proposal) return Stall();
    if (probe) {
      negotiation_.SetProbe(*proposal);
    } else {
      negotiation_.Commit(*proposal);
      streaming_ = true;
      // Counts each commit, even one that arrives while a stream runs, so a caller comparing
      // counts can notice a restart that the flag alone would not show.
      ++streams_started_;
    }
    return ControlReply{};
  }
  if (!in) return Stall();
  switch (setup.request) {
    case kGetCur:
      return Data(EncodeStreamControl(probe ? negotiation_.Probe() : negotiation_.Committed()), setup);
    case kGetLen:
      return Data({static_cast<uint8_t>(kStreamControlSize), 0}, setup);
    case kGetInfo:
      return Data({kSupportsGetAndSet}, setup);
    case kGetMin:
      return probe ? Data(EncodeStreamControl(negotiation_.Minimum()), setup) : Stall();
    case kGetMax:
      return probe ? Data(EncodeStreamControl(negotiation_.Maximum()), setup) : Stall();
    case kGetDef:
      return probe ? Data(EncodeStreamControl(negotiation_.Default()), setup) : Stall();
    default:
      return Stall();
  }
}
