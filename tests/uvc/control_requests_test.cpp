/*
 * Drives ControlRequests with hand-built setup packets on the yuyv camera and checks the replies
 * along with the streaming flag, the commit count and the negotiated values. Get and Set build the
 * class requests, and GetControl sends one and decodes the reply. One test walks through a full
 * negotiation, one sends requests that must stall, and one checks how replies are cut. Each test
 * gets its own fixture, so no state passes between them.
 */
#include "tests/uvc/control_requests.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/uvc/byte_order.h"
#include "tests/uvc/usb_descriptors.h"

namespace {

constexpr uint8_t kProbe = 1, kCommit = 2;

// 0xA1 is an IN class request to an interface. The selector goes into the value's high byte, so
// the probe control gives 0x0100.
SetupPacket Get(uint8_t request, uint8_t selector, uint16_t length = kStreamControlSize) {
  return SetupPacket{0xA1, request, static_cast<uint16_t>(selector << 8), descriptors::kStreamingInterface,
                     length};
}

// 0x21 is the same kind of request in the OUT direction, and 0x01 is SET_CUR. The length only
// fills the setup packet; the data itself is passed to Handle separately.
SetupPacket Set(uint8_t selector, uint16_t length = kStreamControlSize) {
  return SetupPacket{0x21, 0x01, static_cast<uint16_t>(selector << 8), descriptors::kStreamingInterface,
                     length};
}

const SetupPacket kClearHalt{0x02, 1, 0, descriptors::kStreamingEndpoint, 0};

class ControlRequestsTest : public testing::Test {
 protected:
  // The checks here do not stop the test. If decoding fails, a default StreamControl is returned
  // so that the caller's own checks still run.
  StreamControl GetControl(uint8_t request, uint8_t selector) {
    const ControlReply reply = controls.Handle(Get(request, selector), {});
    EXPECT_FALSE(reply.stall);
    EXPECT_EQ(reply.data.size(), kStreamControlSize);
    return DecodeStreamControl(reply.data).value_or(StreamControl{});
  }

  const CameraKind& camera = *FindCameraKind("yuyv");
  ControlRequests controls{camera};
};
using control_requests = ControlRequestsTest;

// The driver's own order: at probe, at a format choice, at stream start and stop.
TEST_F(control_requests, the_drivers_negotiation_starts_and_stops_a_stream) {
  EXPECT_FALSE(controls.Handle(SetupPacket{0x01, 11, 0, descriptors::kStreamingInterface, 0}, {}).stall);
  const StreamControl defaults = GetControl(0x87, kProbe);
  EXPECT_EQ(defaults.frame_index, 1);
  EXPECT_FALSE(controls.Handle(Set(kProbe), EncodeStreamControl(defaults)).stall);

  // The driver leaves both sizes at 0; the camera's answer has them.
  StreamControl proposal{.hint = 1, .format_index = 1, .frame_index = 2, .frame_interval = 666666};
  EXPECT_FALSE(controls.Handle(Set(kProbe), EncodeStreamControl(proposal)).stall);
  // Request 0x82 is GET_MIN and 0x83 GET_MAX. Frame 2 has only the intervals 333333 and 666666;
  // had the probe stayed at frame 1, the maximum would be 1000000.
  EXPECT_EQ(GetControl(0x82, kProbe).frame_interval, 333333u);
  EXPECT_EQ(GetControl(0x83, kProbe).frame_interval, 666666u);
  const StreamControl probed = GetControl(0x81, kProbe);
  EXPECT_EQ(probed.frame_index, 2);
  EXPECT_EQ(probed.frame_interval, 666666u);
  EXPECT_EQ(probed.max_frame_bytes, 320u * 240 * 2);
  EXPECT_EQ(probed.max_payload_bytes, kMaxPayloadBytes);
  EXPECT_FALSE(controls.Streaming());

  EXPECT_FALSE(controls.Handle(Set(kCommit), EncodeStreamControl(probed)).stall);
  EXPECT_TRUE(controls.Streaming());
  EXPECT_EQ(controls.StreamsStarted(), 1u);
  EXPECT_EQ(controls.Negotiation().CommittedFrame().width, 320);
  // Committing an answer that the camera itself gave must not alter it.
  EXPECT_EQ(GetControl(0x81, kCommit), probed);

  EXPECT_FALSE(controls.Handle(SetupPacket{0x02, 1, 0, 0x82, 0}, {}).stall);
  EXPECT_TRUE(controls.Streaming()) << "a halt cleared on another endpoint";
  EXPECT_FALSE(controls.Handle(kClearHalt, {}).stall);
  EXPECT_FALSE(controls.Streaming());

  // This commit follows a stop and must count as a new stream.
  EXPECT_FALSE(controls.Handle(Set(kCommit), EncodeStreamControl(probed)).stall);
  EXPECT_EQ(controls.StreamsStarted(), 2u);
}

TEST_F(control_requests, what_the_camera_cannot_take_is_stalled_and_changes_nothing) {
  const std::vector<uint8_t> short_control(kStreamControlSize - 1, 0);
  // Frame index 2 differs from the default 1, so a request that took this data by mistake would
  // show in the probe check below.
  const std::vector<uint8_t> control = EncodeStreamControl(StreamControl{.frame_index = 2});
  struct Case {
    const char* what;
    SetupPacket setup;
    std::vector<uint8_t> data;
  };
  // The cases run in turn on one fixture, so a lasting change made by one would also fail the
  // checks of those after it.
  const std::vector<Case> cases = {
      {"a probe shorter than 26 bytes", Set(kProbe, 25), short_control},
      {"a commit shorter than 26 bytes", Set(kCommit, 25), short_control},
      {"SET_CUR as an IN request", SetupPacket{0xA1, 0x01, kProbe << 8, 1, 26}, {}},
      {"an unknown control", Set(3), control},
      {"GET_RES", Get(0x84, kProbe), {}},
      {"GET_MIN of the commit control", Get(0x82, kCommit), {}},
      {"a class request to the control interface", SetupPacket{0xA1, 0x81, kProbe << 8, 0, 26}, {}},
      {"a vendor request", SetupPacket{0xC0, 1, 0, 0, 4}, {}},
      {"a device qualifier", SetupPacket{0x80, 6, 0x0600, 0, 10}, {}},
      {"a second configuration descriptor", SetupPacket{0x80, 6, 0x0201, 0, 9}, {}},
      {"an unknown string", SetupPacket{0x80, 6, 0x0309, 0x0409, 255}, {}},
      {"an alternate setting the interface lacks", SetupPacket{0x01, 11, 1, 1, 0}, {}},
      {"a configuration the device lacks", SetupPacket{0x00, 9, 2, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ControlReply reply = controls.Handle(c.setup, c.data);
    EXPECT_TRUE(reply.stall);
    EXPECT_TRUE(reply.data.empty());
    EXPECT_EQ(controls.Negotiation().Probe().frame_index, 1);
    EXPECT_FALSE(controls.Streaming());
  }
}

TEST_F(control_requests, answers_are_cut_to_the_length_asked) {
  const ControlReply device = controls.Handle(SetupPacket{0x80, 6, 0x0100, 0, 64}, {});
  EXPECT_EQ(device.data, descriptors::DeviceDescriptor(camera)) << "18 bytes when 64 are asked";
  const ControlReply head = controls.Handle(SetupPacket{0x80, 6, 0x0200, 0, 9}, {});
  ASSERT_EQ(head.data.size(), 9u);
  // Bytes 2 and 3 hold the configuration's total length, which must stay the full size although
  // the reply is cut to 9 bytes.
  EXPECT_EQ(GetLittle16(&head.data[2]), descriptors::ConfigurationDescriptor(camera).size());
  EXPECT_EQ(controls.Handle(Get(0x81, kProbe, 10), {}).data.size(), 10u);
  EXPECT_EQ(controls.Handle(SetupPacket{0x80, 0, 0, 0, 2}, {}).data, (std::vector<uint8_t>{0, 0}))
      << "status";
}

}  // namespace
